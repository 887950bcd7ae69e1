// The page's view of the native side: commands and events through the bridge that the
// application shell installs as `window.vireo` (absent when the page runs elsewhere).
const bridge = window.vireo;

// Runs a native command; rejects with the plain error text.
export function invoke(command, args) {
  if (!bridge) return Promise.reject("no native bridge");
  return bridge.invoke(command, args);
}

// Calls `handler(payload)` for every event of that name.
export function listen(event, handler) {
  if (bridge) bridge.listen(event, ({ payload }) => handler(payload));
}

// A failure the page met itself: a short sentence for the user, and the technical text
// (say "TypeError: Load failed") as its detail.
export class PageError {
  constructor(message, detail = "") {
    this.message = message;
    this.detail = detail;
  }
}

// The failure `what` (a short sentence, without its full stop) caused by `cause`: a text of
// the native side (a command's rejection, a server's answer) is shown as it is, after
// `what`; anything else, an exception of the web engine, only as the detail.
export function failure(what, cause) {
  if (cause instanceof PageError) return cause;
  if (typeof cause === "string") return new PageError(`${what}: ${cause}`);
  return new PageError(`${what}.`, String(cause));
}

// One line for the user: the notice bar at the top of the page. `detail` goes to the
// tooltip, so the technical text stays reachable without cluttering the message. `message`
// is a text, a PageError, or an exception, whose own text is never shown but as the detail.
export function notify(message, detail = "") {
  const shown = typeof message === "string" ? new PageError(message, detail) : failure("문제가 생겨 마치지 못했습니다", message);
  const bar = document.getElementById("notice");
  bar.querySelector(".text").textContent = shown.message;
  bar.title = shown.detail;
  bar.hidden = false;
}

export function clearNotice() {
  document.getElementById("notice").hidden = true;
}

// A small element builder: el("li", {class: "x"}, child, "text").
export function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs)) {
    if (value === null || value === undefined || value === false) continue;
    if (name.startsWith("on")) node.addEventListener(name.slice(2), value);
    else node.setAttribute(name, value === true ? "" : String(value));
  }
  node.append(...children.filter((c) => c !== null && c !== undefined));
  return node;
}
