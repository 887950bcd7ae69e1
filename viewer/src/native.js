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

// One line for the user: the notice bar at the top of the page. `detail` goes to the
// tooltip, so the technical text stays reachable without cluttering the message.
export function notify(message, detail = "") {
  const bar = document.getElementById("notice");
  bar.querySelector(".text").textContent = String(message);
  bar.title = detail;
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
