// Media elements and their pipelines. WebKitGTK's media pipeline can freeze the web process
// for good when it is torn down while it is still starting: a streaming thread waits on the
// main thread, which waits on that thread to stop. So a media element's source is changed
// or dropped only once the pipeline has reported its metadata or an error, one change at a
// time, and a blob: URL is revoked only once no pipeline reads it any more.

// How long a pipeline may take to report before it is let go of all the same.
const SETTLE_LIMIT_MS = 20000;

// Resolves once `test(event)` holds, asked now (without an event) and at each of `events` on
// `media`; after `limit` ms at the latest.
function when(media, events, test, limit = SETTLE_LIMIT_MS) {
  if (test()) return Promise.resolve();
  return new Promise((resolve) => {
    const finish = () => {
      clearTimeout(timer);
      for (const e of events) media.removeEventListener(e, check);
      resolve();
    };
    const check = (event) => {
      if (test(event)) finish();
    };
    const timer = setTimeout(finish, limit);
    for (const e of events) media.addEventListener(e, check);
  });
}

// Resolves once `media` is no longer starting: it has its metadata, an error, or no source.
export function settled(media) {
  return when(media, ["loadedmetadata", "error", "emptied"], () =>
    media.networkState === HTMLMediaElement.NETWORK_EMPTY ||
    media.readyState >= HTMLMediaElement.HAVE_METADATA ||
    media.error !== null);
}

// Stops `media` and lets go of its source and pipeline, once it has settled. Resolves when
// the element has emptied, so a blob: URL it played may be revoked then.
export async function release(media) {
  await settled(media);
  if (media.networkState === HTMLMediaElement.NETWORK_EMPTY) return;
  const emptied = when(media, ["emptied"], (event) => event !== undefined, 1000);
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

  // Moves to `time` (seconds) in the track. An MP3 without a header telling its length
  // reports its duration only some time after its metadata, and a seek before that is cut
  // to the start.
  async seek(time) {
    const audio = this.audio;
    await when(audio, ["durationchange", "error", "emptied"], () =>
      audio.duration > 0 || audio.error !== null || audio.networkState === HTMLMediaElement.NETWORK_EMPTY);
    audio.currentTime = time;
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
