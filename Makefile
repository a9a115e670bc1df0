# Corvane Player: `make run` starts the player, `make test` runs every suite,
# `make package` builds the .deb.
.PHONY: run test build setup package clean

setup:
	@scripts/setup

build: setup
	@scripts/build

run: build
	@scripts/run

test: build
	@scripts/test

package: build
	@scripts/package

clean:
	rm -rf build web/dist
