// Media elements and their pipelines. WebKitGTK's media pipeline can freeze the web process
// for good when it is torn down while it is still starting: a streaming thread waits on the
// main thread, which waits on that thread to stop. So a media element's source is changed
// or dropped only once the pipeline has reported its metadata or an error, one change at a
// time, and a blob: URL is revoked only once no pipeline reads it any more. An error of the
// source alone leaves the rest of a starting pipeline running, so an element whose track
// failed as it started is left alone until the player lets go of the track.

// How long a pipeline may take to report before it is let go of all the same.
const SETTLE_LIMIT_MS = 20000;

// How often a wait asks again without an event: WebKit does not fire one for every change
// (a track's duration may go from 0 to its length after the only durationchange).
const POLL_MS = 100;

// Resolves once `test(event)` holds, asked now and every POLL_MS (without an event) and at
// each of `events` on `media`; after `limit` ms at the latest.
function when(media, events, test, limit = SETTLE_LIMIT_MS) {
  if (test()) return Promise.resolve();
  return new Promise((resolve) => {
    const finish = () => {
      clearInterval(poll);
      if (timer !== undefined) clearTimeout(timer);
      for (const e of events) media.removeEventListener(e, check);
      resolve();
    };
    const check = (event) => {
      if (test(event)) finish();
    };
    const poll = setInterval(() => check(), POLL_MS);
    const timer = Number.isFinite(limit) ? setTimeout(finish, limit) : undefined;
    for (const e of events) media.addEventListener(e, check);
  });
}

// Whether `media` is no longer starting: it has its metadata, an error, or no source.
function isSettled(media) {
  return media.networkState === HTMLMediaElement.NETWORK_EMPTY ||
    media.readyState >= HTMLMediaElement.HAVE_METADATA ||
    media.error !== null;
}

// Resolves once `media` has settled; after `limit` ms at the latest.
function settled(media, limit = SETTLE_LIMIT_MS) {
  return when(media, ["loadedmetadata", "error", "emptied"], () => isSettled(media), limit);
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

// How many times the player starts a track whose pipeline fails before its metadata (see
// Player.started). Reopening an audiobook of bare MP3s, about one start in five failed so,
// and one second start in ten.
const START_TRIES = 8;

// How long a track that is still starting may hold up the next one before its element is
// set aside (see Player.drop).
const STARTING_GRACE_MS = 3000;
// How many such elements may wait aside at once; beyond that the next track waits its turn.
const ASIDE_LIMIT = 4;

// The reader's audio element, used for every track of every book. Its changes of source run
// one after another, each once the track before has settled; without a source the player is
// hidden, so it never shows the time or the state of a track it no longer has. A pipeline
// that does not settle within a few seconds is not torn down either: its element is set
// aside, hidden and paused, until it settles, and a fresh element (same id, same listeners)
// takes the next track, so a pipeline that stalls never holds up the reader.
export class Player {
  constructor(audio) {
    this.audio = audio;
    this.href = null;  // the track it has or is about to take
    this.blobUrl = null;
    this.queue = Promise.resolve();
    this.listeners = [];
    this.aside = new Set();
    this.failed = [];  // [element, blob: URL] of each failed start of the track it has
    this.audio.hidden = true;
  }

  // Listens to the player's element, whichever it is now or later.
  on(type, listener) {
    this.listeners.push([type, listener]);
    this.audio.addEventListener(type, listener);
  }

  // Runs `step` once every step asked before it has finished.
  serial(step) {
    const run = this.queue.then(step);
    this.queue = run.catch(() => {});
    return run;
  }

  // Takes `blob` as the track `href`; resolves once the element has its metadata or an error.
  // The next change of source waits only for the track to be taken, not for it to settle.
  load(blob, href) {
    this.href = href;
    return this.serial(async () => {
      await this.drop();
      this.blobUrl = URL.createObjectURL(blob);
      this.audio.dataset.href = href;
      this.audio.src = this.blobUrl;
      this.audio.hidden = false;
      return [this.audio, this.blobUrl];
    }).then(([audio, url]) => this.started(audio, url, blob));
  }

  // Resolves once `audio`, just given the track `blob` at `url`, has settled. A track whose
  // pipeline fails before its metadata is started again in a fresh element, while the player
  // still has it, up to START_TRIES times: WebKit's pipeline sometimes asks a blob: URL for the
  // bytes from the very end of the track on (its download buffer does, once the guessing of
  // the track's type has read the last bytes before the rest has come), the blob: URL answers
  // that with a failure instead of with nothing, and when that failure comes before the
  // pipeline's next request, the track fails as not supported, though the same source plays
  // when started again.
  async started(audio, url, blob) {
    for (let tries = 1; ; tries++) {
      await settled(audio);
      const failed = audio.error !== null && audio.readyState === HTMLMediaElement.HAVE_NOTHING;
      if (!failed || tries === START_TRIES || this.audio !== audio || this.blobUrl !== url) return;
      [audio, url] = this.restart(audio, url, blob);
    }
  }

  // Starts `blob` again in a fresh element, under a blob: URL of its own, which takes over
  // from `audio`, whose start at `url` failed; `audio` is left as it is, its parser perhaps
  // still starting, until the player lets go of the track.
  restart(audio, url, blob) {
    this.failed.push([audio, url]);
    const fresh = this.takeOver(audio);
    this.blobUrl = URL.createObjectURL(blob);
    fresh.dataset.href = audio.dataset.href;
    fresh.src = this.blobUrl;
    fresh.hidden = false;
    audio.hidden = true;
    return [fresh, this.blobUrl];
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
    const audio = this.audio;
    const url = this.blobUrl;
    audio.hidden = true;
    delete audio.dataset.href;
    for (const [failed, failedUrl] of this.failed.splice(0)) {
      release(failed).then(() => {
        URL.revokeObjectURL(failedUrl);
        failed.remove();
      });
    }
    if (!url) return;
    this.blobUrl = null;
    await settled(audio, STARTING_GRACE_MS);
    if (!isSettled(audio) && this.aside.size < ASIDE_LIMIT) {
      this.setAside(audio, url);
      return;
    }
    await release(audio);
    URL.revokeObjectURL(url);
  }

  // Hands the id and the listeners of `audio`, still starting on `url`, to a fresh element,
  // and lets go of it once it has settled, however long that takes.
  setAside(audio, url) {
    this.takeOver(audio);
    audio.pause();  // asked to play while starting, it would start aside
    this.aside.add(audio);
    settled(audio, Infinity)
      .then(() => release(audio))
      .then(() => {
        URL.revokeObjectURL(url);
        audio.remove();
        this.aside.delete(audio);
      });
  }

  // Makes a fresh element the player's, with the id and the listeners of `audio`, which is
  // left beside it; answers the fresh element.
  takeOver(audio) {
    const fresh = document.createElement("audio");
    for (const { name, value } of audio.attributes) {
      if (name !== "src" && !name.startsWith("data-")) fresh.setAttribute(name, value);
    }
    for (const [type, listener] of this.listeners) {
      audio.removeEventListener(type, listener);
      fresh.addEventListener(type, listener);
    }
    audio.removeAttribute("id");
    audio.after(fresh);
    this.audio = fresh;
    return fresh;
  }
}
