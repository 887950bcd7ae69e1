// Media elements and their pipelines. WebKitGTK's media pipeline can freeze the web process
// for good when it is torn down while it is still starting: a streaming thread waits on the
// main thread, which waits on that thread to stop. So a media element's source is changed
// or dropped only once the pipeline has reported its metadata or an error, one change at a
// time, and a blob: URL is revoked only once no pipeline reads it any more.

// How long a pipeline may take to report before it is let go of all the same.
const SETTLE_LIMIT_MS = 20000;

// Resolves once `media` is no longer starting: it has its metadata, an error, or no source.
export function settled(media) {
  const done = () =>
    media.networkState === HTMLMediaElement.NETWORK_EMPTY ||
    media.readyState >= HTMLMediaElement.HAVE_METADATA ||
    media.error !== null;
  if (done()) return Promise.resolve();
  return new Promise((resolve) => {
    const events = ["loadedmetadata", "error", "emptied"];
    const check = () => {
      if (!done()) return;
      clearTimeout(timer);
      for (const e of events) media.removeEventListener(e, check);
      resolve();
    };
    const timer = setTimeout(() => {
      console.warn("media still starting after", SETTLE_LIMIT_MS, "ms:", media.currentSrc);
      for (const e of events) media.removeEventListener(e, check);
      resolve();
    }, SETTLE_LIMIT_MS);
    for (const e of events) media.addEventListener(e, check);
  });
}

// Stops `media` and lets go of its source and pipeline, once it has settled. Resolves when
// the element has emptied, so a blob: URL it played may be revoked then.
export async function release(media) {
  await settled(media);
  if (media.networkState === HTMLMediaElement.NETWORK_EMPTY) return;
  const emptied = new Promise((resolve) => {
    media.addEventListener("emptied", resolve, { once: true });
    setTimeout(resolve, 1000);
  });
  media.pause();
  media.removeAttribute("src");
  for (const source of media.querySelectorAll("source")) source.remove();
  media.load();
  await emptied;
}

// The reader's one audio element, used for every track of every book. Its changes of source
// run one after another, each once the one before has settled; without a source the player
// is hidden, so it never shows the time or the state of a track it no longer has.
export class Player {
  constructor(audio) {
    this.audio = audio;
    this.href = null;  // the track it has or is about to take
    this.blobUrl = null;
    this.queue = Promise.resolve();
    this.audio.hidden = true;
  }

  // Runs `step` once every step asked before it has finished.
  serial(step) {
    const run = this.queue.then(step);
    this.queue = run.catch(() => {});
    return run;
  }

  // Takes `blob` as the track `href`; resolves once the element has its metadata or an error.
  load(blob, href) {
    this.href = href;
    return this.serial(async () => {
      await this.drop();
      this.blobUrl = URL.createObjectURL(blob);
      this.audio.dataset.href = href;
      this.audio.src = this.blobUrl;
      this.audio.hidden = false;
      await settled(this.audio);
    });
  }

  // Stops at once, and lets go of the track as soon as that is safe.
  clear() {
    this.href = null;
    this.audio.pause();
    return this.serial(() => this.drop());
  }

  async drop() {
    this.audio.hidden = true;
    delete this.audio.dataset.href;
    if (!this.blobUrl) return;
    await release(this.audio);
    URL.revokeObjectURL(this.blobUrl);
    this.blobUrl = null;
  }
}
