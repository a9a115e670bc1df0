import { EngineLoader } from './media-element';

/** An engine import that finishes when the test says so. */
function pendingImport(name: string) {
  let finish!: () => void;
  const done = new Promise<{ name: string }>((resolve) => (finish = () => resolve({ name })));
  return { load: () => done, finish: () => finish() };
}

describe('EngineLoader', () => {
  it('hands out only the newest start, whatever order the imports finish in', async () => {
    const loader = new EngineLoader();
    const first = pendingImport('first');
    const second = pendingImport('second');
    const older = loader.load(first.load, false);
    const newer = loader.load(second.load, false);
    second.finish();
    first.finish();
    expect(await newer).toEqual({ engine: { name: 'second' }, hls: null });
    expect(await older).toBeNull();
  });

  it('hands out nothing once cancelled, and starts afresh after', async () => {
    const loader = new EngineLoader();
    const late = pendingImport('late');
    const pending = loader.load(late.load, false);
    loader.cancel();
    late.finish();
    expect(await pending).toBeNull();
    expect(await loader.load(async () => 'next', false)).toEqual({ engine: 'next', hls: null });
  });

  it('loads the HLS engine beside the engine when asked', async () => {
    const loaded = await new EngineLoader().load(async () => 'engine', true);
    expect(typeof loaded?.hls?.isSupported).toBe('function');
  });
});
