// A running heart-rate stream that has said nothing for this long is shown as waiting for data.
export const STALE_AFTER_MS = 5000;

export interface Timers {
  // Runs `run` once after `ms`; the returned function cancels it.
  after(ms: number, run: () => void): () => void;
}

export const browserTimers: Timers = {
  after(ms, run) {
    const timer = setTimeout(run, ms);
    return () => clearTimeout(timer);
  },
};

// One quiet-time timer: `arm` (re)starts it at every sample, `disarm` ends it when the stream ends;
// `onQuiet` runs when a whole limit passed without a new `arm`.
export class StaleWatch {
  private cancel: (() => void) | null = null;

  constructor(
    private readonly timers: Timers,
    private readonly onQuiet: () => void,
    private readonly limitMs: number = STALE_AFTER_MS,
  ) {}

  arm(): void {
    this.cancel?.();
    this.cancel = this.timers.after(this.limitMs, () => {
      this.cancel = null;
      this.onQuiet();
    });
  }

  disarm(): void {
    this.cancel?.();
    this.cancel = null;
  }
}
