# Corvane Player: `make run` starts the player, `make test` runs every suite.
.PHONY: run test build setup clean

setup:
	@scripts/setup

build: setup
	@scripts/build

run: build
	@scripts/run

test: build
	@scripts/test

clean:
	rm -rf build web/dist
