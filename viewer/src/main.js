// The page's first steps: proves the bridge to the native side. `window.vireo` is installed
// by the application shell: invoke(cmd, args) answers a Promise that rejects with the
// error text, listen(event, cb) calls cb({event, payload}) for every event of that name.
const bridge = window.vireo;

const show = (id, text) => {
  document.getElementById(id).textContent = text;
};

async function check() {
  try {
    show("version", await bridge.invoke("plugin:app|version"));
  } catch (error) {
    show("version", `error: ${error}`);
  }
  try {
    show("library", JSON.stringify(await bridge.invoke("library_list")));
  } catch (error) {
    show("library", `error: ${error}`);
  }
  // The native side sends the event back through its event path.
  await bridge.invoke("plugin:event|emit", { event: "page-ping", payload: { sent: Date.now() } });
}

if (bridge) {
  bridge.listen("page-ping", ({ payload }) => show("event", `page-ping ${JSON.stringify(payload)}`));
  document.getElementById("check").addEventListener("click", check);
  check();
} else {
  show("version", "no native bridge");
}
