// Runs a KWin script under Node, in a workspace emulated from KWin's published scripting API
// (Plasma 5.27's names: clientList, activeClient, clientAdded…; a window's internalId, caption,
// resourceClass, desktopFileName, pid, frameGeometry, desktops…). The windows come as JSON in
// the second argument. What the script does reaches the test as lines on stdout:
//   {"call": method, "service", "path", "interface", "args": [...], "id": n}   (callDBus; id
//                                                                               when it waits for an answer)
//   {"state": [windows]}                                                      (after each change)
// and the test drives it with lines on stdin:
//   {"reply": n, "value": text}     the answer to call n
//   {"close": uuid}                 the user closes a window
import fs from "node:fs";
import readline from "node:readline";

const [scriptPath, windowsJson] = process.argv.slice(2);

function signal() {
    const slots = [];
    return { connect: (f) => slots.push(f), emit: (...a) => slots.forEach((f) => f(...a)) };
}
function out(line) {
    process.stdout.write(JSON.stringify(line) + "\n");
}

const desktop = { id: "desktop-1", name: "Desktop 1" };
const elsewhere = { id: "desktop-2", name: "Desktop 2" };
const stack = [];
let active = null;

class Client {
    constructor(d) {
        this.internalId = d.uuid;
        this.caption = d.caption;
        this.resourceClass = d.resourceClass;
        this.desktopFileName = d.desktopFileName;
        this.pid = d.pid;
        this._geometry = { x: d.x, y: d.y, width: d.width, height: d.height };
        this.minimized = !!d.minimized;
        this.normalWindow = d.normal !== false;
        this.dialog = d.normal === false;
        this.specialWindow = !!d.special;
        this.onAllDesktops = false;
        this.desktops = [d.onCurrentDesktop === false ? elsewhere : desktop];
        this.keepAbove = false;
        this.keepBelow = false;
        this.managed = true;
        this.frameGeometryChanged = signal();
        this.captionChanged = signal();
        this.minimizedChanged = signal();
        this.desktopsChanged = signal();
    }
    get frameGeometry() {
        return { ...this._geometry };
    }
    set frameGeometry(g) {
        const old = this._geometry;
        this._geometry = { x: g.x, y: g.y, width: g.width, height: g.height };
        this.frameGeometryChanged.emit(this, old);
        state();
    }
    setMaximize() {}
    closeWindow() {
        remove(this);
    }
}

function remove(c) {
    const at = stack.indexOf(c);
    if (at < 0) return;
    stack.splice(at, 1);
    if (active === c) active = null;
    workspace.clientRemoved.emit(c);
    state();
}

const workspace = {
    clientList: () => stack.slice(),
    get stackingOrder() {
        return stack.slice();
    },
    get activeClient() {
        return active;
    },
    set activeClient(c) {
        active = c;
        const at = stack.indexOf(c);
        if (at >= 0) {
            stack.splice(at, 1);
            stack.push(c);
        }
        workspace.clientActivated.emit(c);
        state();
    },
    currentDesktop: 1,
    currentVirtualDesktop: desktop,
    clientAdded: signal(),
    clientRemoved: signal(),
    clientActivated: signal(),
    currentDesktopChanged: signal(),
};

function state() {
    out({
        state: stack.map((c) => ({ id: c.internalId, caption: c.caption, ...c._geometry, active: c === active })),
    });
}

let nextCall = 0;
const waiting = new Map();
function callDBus(service, path, iface, method, ...rest) {
    const callback = typeof rest[rest.length - 1] === "function" ? rest.pop() : null;
    const line = { call: method, service, path, interface: iface, args: rest.map(String) };
    if (callback) {
        line.id = ++nextCall;
        waiting.set(line.id, callback);
    }
    out(line);
}

for (const d of JSON.parse(windowsJson)) {
    const c = new Client(d);
    stack.push(c);
    if (d.active) active = c;
}
state();

readline.createInterface({ input: process.stdin }).on("line", (text) => {
    const m = JSON.parse(text);
    if (m.reply !== undefined) {
        const callback = waiting.get(m.reply);
        waiting.delete(m.reply);
        if (callback) callback(m.value);
    } else if (m.close !== undefined) {
        const c = stack.find((w) => w.internalId === m.close);
        if (c) remove(c);
    }
});

new Function("workspace", "callDBus", fs.readFileSync(scriptPath, "utf8"))(workspace, callDBus);
