// The page's first steps: proves the bridge to the native side. `window.vireo` is installed
// by the application shell: invoke(cmd, args) answers a Promise that rejects with the
// error text, listen(event, cb) calls cb({event, payload}) for every event of that name.
const bridge = window.vireo;

const show = (id, text) => {
  document.getElementById(id).textContent = text;
};

// At load the library view already lists the books; a second scan at the same moment would
// only race it, so the automatic check leaves the library out.
async function check({ library = true } = {}) {
  try {
    show("version", await bridge.invoke("plugin:app|version"));
  } catch (error) {
    show("version", `error: ${error}`);
  }
  if (library) {
    try {
      show("library", JSON.stringify(await bridge.invoke("library_list")));
    } catch (error) {
      show("library", `error: ${error}`);
    }
  }
  // The native side sends the event back through its event path.
  await bridge.invoke("plugin:event|emit", { event: "page-ping", payload: { sent: Date.now() } });
}

if (bridge) {
  bridge.listen("page-ping", ({ payload }) => show("event", `page-ping ${JSON.stringify(payload)}`));
  document.getElementById("check").addEventListener("click", () => check());
  check({ library: false });
} else {
  show("version", "no native bridge");
}
