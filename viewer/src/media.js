// Media elements and their pipelines. WebKitGTK's media pipeline can freeze the web process
// for good when it is torn down while it is still starting: a streaming thread waits on the
// main thread, which waits on that thread to stop. So a media element's source is changed
// or dropped only once the pipeline has reported its metadata or an error, one change at a
// time. A pipeline that fails is already gone when the element reports the error: WebKit
// stops and disposes of it before, at once, and that teardown can freeze the web process the
// same way, which is why a track starts as it does (see start). The page gives an element the
// bytes of a track as its media provider object (srcObject), which the element plays from
// memory under a blob: URL of WebKit's own, ahead of any src attribute or <source> child.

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

// Whether `media` has no pipeline that is still starting: it has its metadata, an error, or
// no source (none given, none taken up yet, or none of its <source> children left to try,
// which reports no error).
function isSettled(media) {
  return media.networkState === HTMLMediaElement.NETWORK_EMPTY ||
    media.networkState === HTMLMediaElement.NETWORK_NO_SOURCE ||
    media.readyState >= HTMLMediaElement.HAVE_METADATA ||
    media.error !== null;
}

// Resolves once `media` has settled; after `limit` ms at the latest.
export function settled(media, limit = SETTLE_LIMIT_MS) {
  return when(media, ["loadedmetadata", "error", "emptied"], () => isSettled(media), limit);
}

// Stops `media` and lets go of its sources and pipeline, once it has settled. Resolves when
// the element has emptied.
export async function release(media) {
  await settled(media);
  if (media.networkState === HTMLMediaElement.NETWORK_EMPTY) return;
  const emptied = when(media, ["emptied"], (event) => event !== undefined, 1000);
  media.pause();
  media.removeAttribute("src");
  for (const source of media.querySelectorAll("source")) source.remove();
  media.srcObject = null;  // loads again, without a source
  await emptied;
}

// Whether the start of a track in `media` has come to an end: the element has its metadata, an
// error, or no source any more (let go of meanwhile). Unlike isSettled, not before the start
// has begun: an element takes up a new source only in a later task.
function ended(media) {
  return media.readyState >= HTMLMediaElement.HAVE_METADATA || media.error !== null ||
    media.networkState === HTMLMediaElement.NETWORK_EMPTY;
}

// How many times a track whose pipeline fails before its metadata is started (see start).
// Started with a preload of "auto", about one start of a bare MP3 in five failed so, and
// one second start in ten.
const START_TRIES = 8;

// Gives `media` the track `blob` and resolves once its start has come to an end (see ended),
// after SETTLE_LIMIT_MS at the latest. The element starts with a preload of "metadata", its
// own put back afterwards: with "auto", WebKit's download buffer reads ahead while the
// guessing of the track's type reads its last bytes, then asks for the bytes from the very end
// of the track on; the blob: URL answers that with a failure, and when the failure comes
// before the pipeline's next request, the track fails as not supported and WebKit stops its
// pipeline at once, which now and then freezes the web process for good (the main thread
// stops the pipeline while a streaming thread of it waits on the main thread). The bytes are
// in memory already: there is nothing to read ahead. A track that fails before its metadata
// all the same is started again, in the same element, as long as `keep()` holds, up to
// START_TRIES times; a click on play that came meanwhile plays it once it has started again.
export async function start(media, blob, keep) {
  const preload = media.getAttribute("preload");
  media.preload = "metadata";
  try {
    for (let tries = 1; ; tries++) {
      const play = !media.paused;  // a new source pauses the element
      media.srcObject = blob;
      if (play) media.play().catch(() => {});
      await when(media, ["loadedmetadata", "error", "emptied"], () => ended(media));
      const failed = media.error !== null && media.readyState === HTMLMediaElement.HAVE_NOTHING;
      if (!failed || tries === START_TRIES || !keep()) return;
    }
  } finally {
    if (preload === null) media.removeAttribute("preload");
    else media.setAttribute("preload", preload);
  }
}

// WebKit's control of an <audio> element turns a spinner for as long as a track it plays from
// memory has never played, its load never reported as done, and that keeps two cores busy. A
// moment of muted play ends it: the control then shows the track's length, as for a file. For
// a paused element with its metadata (a chapter's, or the player's with a track taken while
// paused), which the reader finds paused where it was, or playing when they clicked it
// meanwhile (the control then showed it playing); an element that has let go of its track
// meanwhile is left alone.
export async function showLoaded(audio) {
  if (audio.localName !== "audio" || !audio.controls || !audio.paused || audio.played.length > 0 ||
    audio.readyState < HTMLMediaElement.HAVE_METADATA) return;
  const { muted, currentTime, srcObject } = audio;
  let clicked = false;
  const click = () => {
    clicked = true;
  };
  audio.addEventListener("click", click);
  audio.muted = true;
  try {
    await audio.play();
  } catch {
    // refused, or paused by the click: the click is handled below
  }
  audio.removeEventListener("click", click);
  audio.muted = muted;
  if (audio.srcObject !== srcObject) return;
  if (clicked) {
    audio.play().catch(() => {});
    return;
  }
  audio.pause();
  audio.currentTime = currentTime;
}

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
    this.queue = Promise.resolve();
    this.listeners = [];
    this.aside = new Set();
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

  // Takes `blob` as the track `href`; resolves once the element has settled (see start). The
  // next change of source waits only for the track to be taken, not for it to settle.
  load(blob, href) {
    this.href = href;
    return this.serial(async () => {
      await this.drop();
      const audio = this.audio;
      audio.dataset.href = href;
      audio.hidden = false;
      return { started: start(audio, blob, () => this.href === href && audio.srcObject === blob) };
    }).then(({ started }) => started);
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
    audio.hidden = true;
    delete audio.dataset.href;
    if (!audio.srcObject) return;
    await settled(audio, STARTING_GRACE_MS);
    if (!isSettled(audio) && this.aside.size < ASIDE_LIMIT) {
      this.setAside(audio);
      return;
    }
    await release(audio);
  }

  // Hands the id and the listeners of `audio`, still starting, to a fresh element, and lets
  // go of it once it has settled, however long that takes.
  setAside(audio) {
    this.takeOver(audio);
    audio.pause();  // asked to play while starting, it would start aside
    this.aside.add(audio);
    settled(audio, Infinity)
      .then(() => release(audio))
      .then(() => {
        audio.remove();
        this.aside.delete(audio);
      });
  }

  // Makes a fresh element the player's, with the id and the listeners of `audio`, which is
  // left beside it.
  takeOver(audio) {
    const fresh = document.createElement("audio");
    for (const { name, value } of audio.attributes) {
      if (!name.startsWith("data-")) fresh.setAttribute(name, value);
    }
    for (const [type, listener] of this.listeners) {
      audio.removeEventListener(type, listener);
      fresh.addEventListener(type, listener);
    }
    audio.removeAttribute("id");
    audio.after(fresh);
    this.audio = fresh;
  }
}
