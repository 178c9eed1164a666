// The Stage guest and remote pages on an emulated phone (touch, device pixel ratio 3) in Debian's
// headless Chromium, driven by playwright-core, against KettlewingStageHarness: the real server
// and pages on loopback with a scripted owner that prints every parsed message as a JSON line and
// sends host messages on command. One harness and one phone serve each group; after each case,
// no Content-Security-Policy violation, console error or page error may have happened. One
// screenshot per view goes to --shots.
//
//   node stage.mjs --group guest-join|guest-draw|remote --harness PATH [--chromium PATH] [--shots DIR]
//
// Prints one "ok"/"not ok" line per case; exits 1 when any case failed.
import { chromium } from "playwright-core";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { parseArgs } from "node:util";

const { values: args } = parseArgs({
  options: {
    group: { type: "string" },
    harness: { type: "string" },
    chromium: { type: "string", default: "/usr/bin/chromium" },
    shots: { type: "string", default: "StageBrowserShots" },
    only: { type: "string" }, // cases whose name contains this
  },
});

const GUEST_TOKEN = "k7m2p9q4";
const REMOTE_TOKEN = "r3m0t3c0d3";
const PORTRAIT = { width: 390, height: 844 };
const LANDSCAPE = { width: 844, height: 390 };
// An 8 × 8 JPEG, base64.
const JPEG =
  "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1RV19iZ2hnPk1xeXBkeFxlZ2P/2wBDARESEhgVGC8aGi9jQjhCY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2P/wAARCAAIAAgDASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAT/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFAEBAAAAAAAAAAAAAAAAAAAABf/EABQRAQAAAAAAAAAAAAAAAAAAAAD/2gAMAwEAAhEDEQA/AIADg9//2Q==";

// ---- The harness: JSON lines out, commands in ------------------------------------------------

class Harness {
  static async start() {
    const child = spawn(args.harness, [], { stdio: ["pipe", "pipe", "inherit"] });
    const h = new Harness(child);
    const ready = await h.take((e) => e.event === "ready", "the harness to start");
    h.ready = ready;
    return h;
  }

  constructor(child) {
    this.child = child;
    this.events = [];
    this.waiters = new Set();
    this.nextId = 1;
    this.exited = new Promise((resolve) => child.on("exit", resolve));
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      this.events.push(JSON.parse(line));
      for (const w of this.waiters) w();
    });
  }

  // The first event not taken yet that `match` accepts, removed from the list.
  take(match, what, ms = 5000) {
    return new Promise((resolve, reject) => {
      const look = () => {
        const i = this.events.findIndex(match);
        if (i < 0) return false;
        const [e] = this.events.splice(i, 1);
        this.waiters.delete(look);
        clearTimeout(timer);
        resolve(e);
        return true;
      };
      const timer = setTimeout(() => {
        this.waiters.delete(look);
        reject(new Error(`timed out waiting for ${what}; not taken: ${JSON.stringify(this.events).slice(0, 2000)}`));
      }, ms);
      if (!look()) this.waiters.add(look);
    });
  }

  guest(type, what = `a guest ${type} message`, ms) {
    return this.take((e) => e.event === "guest" && e.message.type === type, what, ms);
  }

  remote(what = "a remote message", ms) {
    return this.take((e) => e.event === "remote", what, ms);
  }

  async command(c) {
    const id = this.nextId++;
    this.child.stdin.write(JSON.stringify({ ...c, id }) + "\n");
    const answer = await this.take((e) => (e.event === "ok" || e.event === "error") && e.id === id, `command ${c.do}`);
    if (answer.event === "error") throw new Error(`harness refused ${JSON.stringify(c)}: ${answer.text}`);
  }

  send(conn, host) {
    return this.command({ do: "send", conn, host });
  }

  async quit() {
    if (this.child.exitCode !== null) return;
    this.child.stdin.end(JSON.stringify({ do: "quit" }) + "\n");
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
    await this.exited;
    clearTimeout(timer);
  }
}

// ---- The phone ---------------------------------------------------------------------------------

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

class Phone {
  // One phone serves a whole group: a context per case would start a renderer per case, the
  // slowest step here. Each case loads its page afresh (load) and is checked after (check).
  static async open(browser, { clock = false } = {}) {
    const context = await browser.newContext({
      viewport: PORTRAIT,
      deviceScaleFactor: 3,
      isMobile: true,
      hasTouch: true,
      userAgent:
        "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0 Mobile Safari/537.36",
    });
    // Runs before the page's own script, through the debugging protocol, so the page's policy does
    // not apply to it.
    await context.addInitScript(() => {
      window.__kwViolations = [];
      document.addEventListener("securitypolicyviolation", (e) =>
        window.__kwViolations.push(`${e.violatedDirective} ${e.blockedURI}`),
      );
    });
    const page = await context.newPage();
    const phone = new Phone(context, page);
    page.on("console", (m) => {
      if (m.type() === "error" || /Content.Security.Policy/i.test(m.text())) phone.problems.push(`console: ${m.text()}`);
    });
    page.on("pageerror", (e) => phone.problems.push(`page error: ${e.message}`));
    // Timers run on their own unless a case moves the clock on.
    if (clock) await page.clock.install();
    phone.cdp = await context.newCDPSession(page);
    return phone;
  }

  async load(url) {
    this.problems = [];
    await this.page.setViewportSize(PORTRAIT);
    this.response = await this.page.goto(url);
    return this.response;
  }

  constructor(context, page) {
    this.context = context;
    this.page = page;
    this.problems = [];
  }

  // The page's own globals (its top-level bindings) and DOM, read after the fact.
  value(expression) {
    return this.page.evaluate(expression);
  }

  text(selector) {
    return this.page.locator(selector).textContent();
  }

  async visible(id) {
    return this.page.evaluate((id) => !document.getElementById(id).classList.contains("hidden"), id);
  }

  // The only view of the guest page that shows.
  async view() {
    const shown = [];
    for (const id of ["joinCard", "waitCard", "endCard", "draw"]) if (await this.visible(id)) shown.push(id);
    assert.equal(shown.length, 1, `one view at a time, not ${shown}`);
    return shown[0];
  }

  async waitView(id) {
    await this.page.waitForFunction((id) => !document.getElementById(id).classList.contains("hidden"), id, {
      timeout: 5000,
    });
    assert.equal(await this.view(), id);
  }

  shot(name) {
    return this.page.screenshot({ path: path.join(args.shots, `${name}.png`), scale: "css" });
  }

  async board() {
    return this.page.locator("#board").boundingBox();
  }

  // One finger along `points` (fractions of the board), through the debugging protocol's touch
  // events: start at the first point, a move to each other one, lift.
  async touchStroke(points) {
    const box = await this.board();
    const at = ([fx, fy]) => ({ x: box.x + fx * box.width, y: box.y + fy * box.height, id: 7 });
    await this.cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [at(points[0])] });
    for (const p of points.slice(1))
      await this.cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [at(p)] });
    await this.lift();
  }

  // A long stroke whose ends are touch events and whose middle points are pointer moves the page
  // gets at once: a real finger's moves come one per frame, far too slowly for thousands. The
  // page sees one stroke of points.length points: down at the first, a move to each other one.
  async longTouchStroke(points) {
    const box = await this.board();
    const at = ([fx, fy]) => ({ x: box.x + fx * box.width, y: box.y + fy * box.height, id: 7 });
    await this.page.evaluate(() =>
      window.addEventListener("pointerdown", (e) => (window.__kwPointer = e.pointerId), { capture: true, once: true }),
    );
    await this.cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [at(points[0])] });
    await this.page.evaluate(
      (middle) => {
        const board = document.getElementById("board");
        for (const [x, y] of middle)
          board.dispatchEvent(
            new PointerEvent("pointermove", { clientX: x, clientY: y, pointerId: window.__kwPointer, pointerType: "touch", isPrimary: true, bubbles: true }),
          );
      },
      points.slice(1, -1).map(at).map(({ x, y }) => [x, y]),
    );
    await this.cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [at(points.at(-1))] });
    await this.lift();
  }

  // The finger rests a moment before it lifts: lifted while moving, the browser takes the stroke
  // for a fling, and the next tap only stops the fling and clicks nothing.
  async lift() {
    await sleep(150);
    await this.cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  }

  async tapBoard(point) {
    await this.touchStroke([point]);
  }

  // Pixels of the board's canvas that are not transparent.
  inked() {
    return this.page.evaluate(() => {
      const c = document.getElementById("canvas");
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 3; i < d.length; i += 4) if (d[i]) n++;
      return n;
    });
  }

  // After a case: the page's policy held and nothing went wrong in it. Leaving the page ends its
  // connection.
  async check() {
    if (!this.page.isClosed()) {
      const violations = await this.page.evaluate(() => window.__kwViolations || []);
      this.problems.push(...violations.map((v) => `policy violation: ${v}`));
      await this.page.goto("about:blank");
    }
    const problems = this.problems;
    this.problems = [];
    assert.deepEqual(problems, [], "no policy violation, console error or page error");
  }
}

// A stroke of `n` points across the board: left to right, waving up and down.
function wave(n) {
  return Array.from({ length: n }, (_, i) => {
    const t = n > 1 ? i / (n - 1) : 0;
    return [0.05 + 0.9 * t, 0.5 + 0.3 * Math.sin(t * 40)];
  });
}

function near(actual, expected, tolerance, what) {
  assert.ok(
    Math.abs(actual[0] - expected[0]) <= tolerance && Math.abs(actual[1] - expected[1]) <= tolerance,
    `${what}: ${JSON.stringify(actual)} is not within ${tolerance} of ${JSON.stringify(expected)}`,
  );
}

// What the page keeps of a long stroke, written here independently: every k-th point from the
// first, k the smallest step that leaves at most 1,900, and the last point always.
function decimated(points) {
  if (points.length <= 1900) return points;
  const k = Math.ceil(points.length / 1900);
  const out = points.filter((_, i) => i % k === 0);
  if ((points.length - 1) % k !== 0) out.push(points[points.length - 1]);
  return out;
}

// Joins under `name` and returns the connection number the hello came on.
async function join(phone, h, name) {
  await phone.page.fill("#name", name);
  await phone.page.tap("#join");
  const hello = await h.guest("hello");
  assert.equal(hello.message.token, GUEST_TOKEN, "the hello carries the code from the address");
  return hello;
}

const APPROVED = { type: "approved", color: "#30A46C", stamps: ["tick", "star", "no-such-stamp"], aspect: 1.6, preview: false };

async function joined(phone, h, approved = APPROVED) {
  await phone.load(h.ready.guestUrl);
  const hello = await join(phone, h, "Ada");
  await h.send(hello.conn, approved);
  await phone.waitView("draw");
  return { conn: hello.conn };
}

// ---- Guest page: joining and its ends ----------------------------------------------------------

const guestJoin = {
  async "join, wait, approval: the views, the hello, the dot and the note"(phone, h) {
    const response = await phone.load(h.ready.guestUrl);
    assert.equal(response.status(), 200);
    assert.equal(await phone.view(), "joinCard");
    await phone.shot("guest-join");
    // A name that looks like markup stays text, on the page and in the hello.
    const hello = await join(phone, h, "  Ada <i>L</i>  ");
    assert.equal(hello.message.name, "Ada <i>L</i>");
    assert.equal(hello.peer, "127.0.0.1");
    await phone.waitView("waitCard");
    assert.equal(await phone.text("#who"), "Ada <i>L</i>");
    assert.equal(await phone.value(() => document.querySelectorAll("header i").length), 0);
    await phone.shot("guest-waiting");

    // A note the waiting card hides shows that the waiting message before it was handled.
    await h.send(hello.conn, { type: "waiting" });
    await h.send(hello.conn, { type: "held", reason: "word" });
    await phone.page.waitForFunction(() => document.getElementById("note").textContent !== "");
    assert.equal(await phone.view(), "waitCard");

    await h.send(hello.conn, { ...APPROVED, preview: true });
    await phone.waitView("draw");
    assert.equal(await phone.value(() => getComputedStyle(document.getElementById("dot")).backgroundColor), "rgb(48, 164, 108)");
    assert.equal(await phone.value(() => document.getElementById("dot").style.visibility), "visible");
    assert.match(await phone.text("#note"), /presenter first/);
    // Only the known stamps become buttons; the row shows with the stamp tool.
    assert.deepEqual(await phone.value(() => [...document.querySelectorAll("#stamps button")].map((b) => b.dataset.stamp)), ["tick", "star"]);
    assert.equal(await phone.visible("stamps"), false);
    await phone.shot("guest-drawing");
      },

  async "an empty name joins as Guest"(phone, h) {
    const response = await phone.load(h.ready.guestUrl);
    const hello = await join(phone, h, "   ");
    assert.equal(hello.message.name, "Guest");
    assert.equal(await phone.text("#who"), "Guest");
      },

  async "turned away: its own end text, and nothing after it changes the view"(phone, h) {
    const response = await phone.load(h.ready.guestUrl);
    const hello = await join(phone, h, "Bo");
    await h.command({ do: "last", conn: hello.conn, host: { type: "turnedAway" } });
    await phone.waitView("endCard");
    assert.equal(await phone.text("#endText"), "The presenter didn't let you in this time.");
    await h.take((e) => e.event === "gone" && e.conn === hello.conn, "the connection to end");
    await phone.shot("guest-turned-away");
      },

  async "bye ends the invite with the default text"(phone, h) {
    const { conn } = await joined(phone, h);
    await h.command({ do: "last", conn, host: { type: "bye" } });
    await phone.waitView("endCard");
    assert.equal(await phone.text("#endText"), "The presenter ended the invite.");
    await h.take((e) => e.event === "gone" && e.conn === conn, "the connection to end");
    await phone.shot("guest-ended");
      },

  async "messages after the end are ignored"(phone, h) {
    const response = await phone.load(h.ready.guestUrl);
    const hello = await join(phone, h, "Cy");
    // Both arrive before the close: the first ends the page, the second must not undo it (the
    // close would not either: it ends only a page still waiting or drawing).
    await h.send(hello.conn, { type: "bye" });
    await h.send(hello.conn, APPROVED);
    await h.command({ do: "close", conn: hello.conn });
    await phone.page.waitForFunction(() => socket.readyState === WebSocket.CLOSED);
    assert.equal(await phone.view(), "endCard");
      },

  async "the server going away ends the page; a reload joins again on a new connection"(phone, h) {
    const response = await phone.load(h.ready.guestUrl);
    const first = await join(phone, h, "Di");
    await h.command({ do: "restart" });
    await h.take((e) => e.event === "gone" && e.conn === first.conn, "the first connection to end");
    await phone.waitView("endCard");
    assert.equal(await phone.text("#endText"), "The presenter ended the invite.");

    await phone.page.reload();
    assert.equal(await phone.view(), "joinCard");
    const second = await join(phone, h, "Di");
    assert.notEqual(second.conn, first.conn);
    await h.send(second.conn, APPROVED);
    await phone.waitView("draw");
      },

  async "a closed invite serves the ended page under the same policy"(phone, h) {
    await h.command({ do: "open", guests: false });
    const response = await phone.load(h.ready.guestUrl);
    assert.equal(response.status(), 404);
    const policy = (await response.allHeaders())["content-security-policy"];
    assert.match(policy, /^default-src 'none'; /);
    assert.match(policy, new RegExp(`connect-src ws://127\\.0\\.0\\.1:${h.ready.live};`));
    assert.equal((await phone.page.locator("body").innerText()).trim(), "This invite has ended.");
    await phone.shot("guest-invite-closed");
    // Chromium logs the 404 of the page itself; nothing else may be there.
    phone.problems = phone.problems.filter((p) => !/status of 404/.test(p));
      },

  async "the policy watcher sees a violation (it would catch the pages')"(phone, h) {
    const response = await phone.load(h.ready.guestUrl);
    await phone.page.evaluate(() => {
      const img = document.createElement("img");
      img.src = "http://127.0.0.1:9/x.png";
      document.body.append(img);
    });
    await phone.page.waitForFunction(() => window.__kwViolations.length > 0, null, { timeout: 5000 });
    assert.match((await phone.value(() => window.__kwViolations))[0], /^img-src /);
    phone.problems.length = 0;
    await phone.page.evaluate(() => (window.__kwViolations.length = 0));
      },
};

// ---- Guest page: drawing -----------------------------------------------------------------------

const guestDraw = {
  async "a touch pen stroke arrives as drawn and stays on the board"(phone, h) {
    await joined(phone, h);
    assert.equal(await phone.text("#note"), "", "no preview note when the presenter shows marks at once");
    const points = wave(40);
    await phone.touchStroke(points);
    const stroke = await h.guest("stroke");
    assert.equal(stroke.message.kind, "pen");
    assert.equal(stroke.points, 40);
    stroke.message.points.forEach((p, i) => near(p, points[i], 0.004, `point ${i}`));
    assert.equal(await phone.value(() => marks.length), 1);
    assert.ok((await phone.inked()) > 500, "the stroke is drawn");
      },

  async "a 4,000-point stroke sends 1,334 points and its last; 3,000 send 1,501, ending on the last"(phone, h) {
    await joined(phone, h);
    for (const [n, expected] of [
      [4000, 1334],
      [3000, 1501],
    ]) {
      const points = wave(n);
      await phone.longTouchStroke(points);
      const stroke = await h.guest("stroke", `the ${n}-point stroke`, 20000);
      const kept = await phone.value(() => marks[marks.length - 1].points);
      assert.equal(kept.length, n, "the page kept every touch point");
      assert.equal(stroke.points, expected);
      assert.deepEqual(stroke.message.points, decimated(kept), "the server read what the page sent");
      near(stroke.message.points.at(-1), points.at(-1), 0.004, "the last point");
      near(stroke.message.points[0], points[0], 0.004, "the first point");
    }
      },

  async "the longest stroke sent whole (1,900 points) fits the server's message limit"(phone, h) {
    await joined(phone, h);
    await phone.longTouchStroke(wave(1900));
    const stroke = await h.guest("stroke", "the 1,900-point stroke", 20000);
    assert.equal(stroke.points, 1900);
    assert.ok(JSON.stringify(stroke.message).length < 40000, "four decimals a coordinate keep it small");
      },

  async "highlighter and arrow kinds, an arrow of two points, and undo"(phone, h) {
    await joined(phone, h);
    await phone.page.tap("[data-tool=highlighter]");
    await phone.touchStroke(wave(10));
    const high = await h.guest("stroke");
    assert.equal(high.message.kind, "highlighter");
    assert.equal(high.points, 10);

    await phone.page.tap("[data-tool=arrow]");
    const arrow = wave(12);
    await phone.touchStroke(arrow);
    const sent = await h.guest("stroke");
    assert.equal(sent.message.kind, "arrow");
    assert.equal(sent.points, 2);
    near(sent.message.points[0], arrow[0], 0.004, "the arrow's tail");
    near(sent.message.points[1], arrow.at(-1), 0.004, "the arrow's head");
    assert.equal(await phone.value(() => marks.length), 2);

    await phone.page.tap("#undo");
    await h.guest("undo");
    assert.equal(await phone.value(() => marks.length), 1);
    await phone.page.tap("#undo");
    await phone.page.tap("#undo");
    await h.guest("undo");
    await h.guest("undo", "an undo on an empty board is still sent");
    assert.equal(await phone.value(() => marks.length), 0);
    assert.equal(await phone.inked(), 0);
      },

  async "the pointer tool sends each move and a lift"(phone, h) {
    await joined(phone, h);
    await phone.page.tap("[data-tool=pointer]");
    const points = wave(5);
    await phone.touchStroke(points);
    const seen = [];
    for (let i = 0; i < 5; i++) seen.push((await h.guest("pointer")).message.at);
    seen.forEach((at, i) => near(at, points[i], 0.004, `pointer ${i}`));
    assert.equal((await h.guest("pointer", "the lift")).message.at, null);
    assert.equal(await phone.value(() => marks.length), 0, "the pointer leaves no mark");
      },

  async "a chosen stamp is placed where the finger lands"(phone, h) {
    await joined(phone, h);
    await phone.page.tap("[data-tool=stamp]");
    assert.equal(await phone.visible("stamps"), true);
    // Without a chosen stamp a tap places nothing.
    await phone.tapBoard([0.5, 0.5]);
    assert.deepEqual(await phone.value(() => [...document.querySelectorAll("#stamps button")].map((b) => b.textContent)), ["✓", "★"]);
    await phone.page.tap("[data-stamp=star]");
    await phone.tapBoard([0.25, 0.75]);
    const stamp = await h.guest("stamp");
    assert.equal(stamp.message.id, "star");
    near(stamp.message.at, [0.25, 0.75], 0.004, "the stamp");
    assert.equal(await phone.value(() => marks.length), 1);
    await phone.shot("guest-stamps");
      },

  async "the screen picture is shown; text that is not base64 is ignored"(phone, h) {
    const { conn } = await joined(phone, h);
    await h.send(conn, { type: "screen", jpeg: JPEG });
    await phone.page.waitForFunction(() => document.getElementById("board").style.backgroundImage.includes("data:image/jpeg;base64,"));
    await h.send(conn, { type: "screen", jpeg: "x);background:url(http://127.0.0.1:9/y" });
    await h.send(conn, { type: "held", reason: "word" });
    await phone.page.waitForFunction(() => /waiting for the presenter/.test(document.getElementById("note").textContent));
    assert.ok((await phone.value(() => document.getElementById("board").style.backgroundImage)).includes(JPEG.slice(0, 40)));
    await h.send(conn, { type: "shown" });
    await phone.page.waitForFunction(() => /showed your mark/.test(document.getElementById("note").textContent));
      },

  async "the board keeps the display's shape and refits on rotation"(phone, h) {
    await joined(phone, h, { ...APPROVED, aspect: 16 / 9 });
    await phone.touchStroke(wave(30));
    await h.guest("stroke");
    const fits = async () => {
      const f = await phone.value(() => {
        const area = document.getElementById("area");
        const board = document.getElementById("board").getBoundingClientRect();
        const canvas = document.getElementById("canvas");
        return { W: area.clientWidth - 16, H: area.clientHeight - 16, w: board.width, h: board.height, cw: canvas.width, ch: canvas.height };
      });
      assert.ok(Math.abs(f.w / f.h - 16 / 9) < 0.01, `board ${f.w} × ${f.h} keeps 16:9`);
      assert.ok(f.w <= f.W + 0.5 && f.h <= f.H + 0.5, "the board fits its area");
      assert.ok(Math.abs(f.w - f.W) < 0.5 || Math.abs(f.h - f.H) < 0.5, "and fills it one way");
      assert.equal(f.cw, Math.round(f.w * 3), "canvas pixels at the device ratio");
      assert.equal(f.ch, Math.round(f.h * 3));
      return f;
    };
    const portrait = await fits();
    assert.ok(Math.abs(portrait.w - portrait.W) < 0.5, "a portrait phone fills the width");
    const inkedBefore = await phone.inked();
    assert.ok(inkedBefore > 0);
    await phone.shot("guest-portrait");

    await phone.page.setViewportSize(LANDSCAPE);
    await phone.page.waitForFunction((w) => document.getElementById("board").getBoundingClientRect().width !== w, portrait.w);
    const landscape = await fits();
    assert.ok(Math.abs(landscape.h - landscape.H) < 0.5, "a landscape phone fills the height");
    assert.ok((await phone.inked()) > 0, "the marks are drawn again after the refit");
    // The same fractions land on the same marks: a touch at the board's centre reads 0.5, 0.5.
    await phone.page.tap("[data-tool=pointer]");
    await phone.tapBoard([0.5, 0.5]);
    near((await h.guest("pointer")).message.at, [0.5, 0.5], 0.004, "the centre after rotation");
    await phone.shot("guest-landscape");
      },

  async "bad colour and aspect in an approval keep the defaults"(phone, h) {
    await joined(phone, h, { type: "raw", text: '{"type":"approved","color":"red;x","aspect":-2,"stamps":"tick","preview":1}' });
    assert.equal(await phone.value(() => colour), "#0090FF");
    assert.equal(await phone.value(() => aspect), 1.6);
    assert.equal(await phone.value(() => preview), false);
    assert.equal(await phone.value(() => document.querySelectorAll("#stamps button").length), 0);
      },
};

// ---- Remote page ------------------------------------------------------------------------------

const STATE = { type: "state", open: true, drawing: true, tool: "arrow", pin: true, recording: false, playing: false, intervening: false, color: "#0090FF" };

async function remoteOpen(phone, h) {
  await phone.load(h.ready.remoteUrl);
  const hello = await h.remote("the remote hello");
  assert.deepEqual(hello.message, { type: "remote-hello", token: REMOTE_TOKEN });
  return { conn: hello.conn };
}

async function buttons(phone) {
  return phone.value(() =>
    [...document.querySelectorAll("#buttons button")].map((b) => ({
      glyph: b.querySelector(".glyph").textContent,
      label: b.querySelector(".label").textContent,
      lit: b.classList.contains("lit"),
    })),
  );
}

const remote = {
  async "the state is drawn: buttons, labels, what is lit, status and the open button"(phone, h) {
    const { conn } = await remoteOpen(phone, h);
    assert.equal(await phone.text("#status"), "Connecting…");
    await h.send(conn, STATE);
    await phone.page.waitForFunction(() => document.querySelectorAll("#buttons button").length > 0);
    const shown = await buttons(phone);
    const labels = await phone.value(() => LABELS);
    assert.equal(shown.length, 13, "every palette button but close");
    assert.deepEqual(
      shown.map((b) => b.label),
      ["pointer", "pen", "highlighter", "line", "stamp", "eraser", "colour", "pin", "passThrough", "undo", "clear", "record", "guests"].map((n) => labels[n]),
    );
    const lit = shown.filter((b) => b.lit).map((b) => b.label);
    assert.deepEqual(lit, [labels.line, labels.pin], "an arrow lights the line button; the pin is lit");
    assert.equal(await phone.text("#status"), "Drawing.");
    assert.equal(await phone.text("#openLabel"), "Close Stage");
    assert.equal(await phone.value(() => getComputedStyle(document.getElementById("dot")).backgroundColor), "rgb(0, 144, 255)");
    assert.equal(await phone.value(() => document.body.style.getPropertyValue("--tint")), "#D99A2B");
    await phone.shot("remote");
      },

  async "status for each state"(phone, h) {
    const { conn } = await remoteOpen(phone, h);
    const rows = [
      [{ open: false }, "Stage is closed.", "Open Stage"],
      [{ open: true }, "Clicks pass through.", "Close Stage"],
      [{ open: true, drawing: true }, "Drawing.", "Close Stage"],
      [{ open: true, drawing: true, playing: true }, "Playing the tape.", "Close Stage"],
      [{ open: true, playing: true, intervening: true }, "Stepping in: draw on the computer, then Resume.", "Close Stage"],
      [{ open: true, recording: true, intervening: true }, "Recording the lesson.", "Close Stage"],
      [{ open: false, recording: true }, "Stage is closed.", "Open Stage"],
    ];
    for (const [flags, status, open] of rows) {
      await h.send(conn, { type: "state", tool: "pen", color: "#E5484D", ...flags });
      await phone.page.waitForFunction((s) => document.getElementById("status").textContent === s, status, { timeout: 3000 });
      assert.equal(await phone.text("#openLabel"), open, JSON.stringify(flags));
      const passThrough = (await buttons(phone))[8];
      assert.equal(passThrough.lit, flags.open === true && flags.drawing !== true, `pass through lit for ${JSON.stringify(flags)}`);
    }
      },

  async "taps send commands"(phone, h) {
    const { conn } = await remoteOpen(phone, h);
    await h.send(conn, STATE);
    await phone.page.waitForFunction(() => document.querySelectorAll("#buttons button").length > 0);
    const taps = [
      ["#buttons button:nth-child(2)", "pen"],
      ["#buttons button:nth-child(7)", "colour"],
      ["#tape [data-do=start]", "start"],
      ["#tape [data-do=intervene]", "intervene"],
      ["#tape [data-do=resume]", "resume"],
      ["#tape [data-do=stop]", "stop"],
      ["#open", "open"],
    ];
    for (const [selector, command] of taps) {
      await phone.page.tap(selector);
      const m = await h.remote(`the ${command} command`);
      assert.deepEqual(m.message, { type: "remote", do: command });
      assert.equal(m.conn, conn);
    }
      },

  async "names and colours from the state stay text and are checked"(phone, h) {
    const { conn } = await remoteOpen(phone, h);
    const hostile = "<img src=x onerror=alert(1)>";
    await h.send(conn, {
      type: "raw",
      text: JSON.stringify({ type: "state", open: "yes", buttons: ["pen", hostile, 5, "colour"], tool: "pen", tint: "red", color: "url(x)" }),
    });
    await phone.page.waitForFunction(() => document.querySelectorAll("#buttons button").length > 0);
    const shown = await buttons(phone);
    assert.deepEqual(
      shown.map((b) => b.label),
      [await phone.value(() => LABELS.pen), hostile, await phone.value(() => LABELS.colour)],
    );
    assert.equal(shown[1].glyph, "•");
    assert.equal(await phone.value(() => document.querySelectorAll("img").length), 0);
    assert.equal(await phone.text("#status"), "Stage is closed.", "open must be true, not truthy");
    assert.equal(await phone.value(() => document.body.style.getPropertyValue("--tint")), "");
    assert.equal(await phone.value(() => getComputedStyle(document.getElementById("dot")).backgroundColor), "rgb(229, 72, 77)");
      },

  async "turned away: its text, and no new try"(phone, h) {
    const { conn } = await remoteOpen(phone, h);
    await h.command({ do: "last", conn, host: { type: "turnedAway" } });
    await phone.page.waitForFunction(() => /This code has ended/.test(document.getElementById("status").textContent));
    await h.take((e) => e.event === "gone" && e.conn === conn, "the connection to end");
    // The server may be done before the browser has closed its side: the page's close comes first.
    await phone.page.waitForFunction(() => socket.readyState === WebSocket.CLOSED);
    // Timers that are due run within runFor: a new try would have replaced the closed socket.
    await phone.page.clock.runFor(10000);
    assert.equal(await phone.value(() => socket.readyState), 3, "no new try after being turned away");
    assert.equal(await phone.text("#status"), "This code has ended. Scan the new one on the computer.");
    await phone.shot("remote-turned-away");
      },

  async "after the server went away the page says so and connects again"(phone, h) {
    const { conn } = await remoteOpen(phone, h);
    await h.send(conn, STATE);
    await phone.page.waitForFunction(() => document.getElementById("status").textContent === "Drawing.");
    await h.command({ do: "restart" });
    await h.take((e) => e.event === "gone" && e.conn === conn, "the connection to end");
    await phone.page.waitForFunction(() => /Not connected/.test(document.getElementById("status").textContent));
    assert.equal(await phone.text("#status"), "Not connected. Trying again…");
    await phone.shot("remote-reconnecting");
    await phone.page.clock.runFor(2100);
    const again = await h.remote("the hello after reconnecting");
    assert.deepEqual(again.message, { type: "remote-hello", token: REMOTE_TOKEN });
    assert.notEqual(again.conn, conn);
    await h.send(again.conn, { ...STATE, drawing: false });
    await phone.page.waitForFunction(() => document.getElementById("status").textContent === "Clicks pass through.");
      },
};

// ---- Run ---------------------------------------------------------------------------------------

const groups = { "guest-join": guestJoin, "guest-draw": guestDraw, remote };
const cases = groups[args.group];
if (!cases || !args.harness) {
  console.error("usage: node stage.mjs --group guest-join|guest-draw|remote --harness PATH [--chromium PATH] [--shots DIR]");
  process.exit(2);
}
fs.mkdirSync(args.shots, { recursive: true });

const browser = await chromium.launch({
  executablePath: args.chromium,
  // As root Chromium runs only without its sandbox; the pages are our own, on loopback.
  chromiumSandbox: false,
  args: ["--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
});
let failed = 0;
let ran = 0;
const started = Date.now();
const phone = await Phone.open(browser, { clock: args.group === "remote" });
const h = await Harness.start();
for (const [name, run] of Object.entries(cases)) {
  if (args.only && !name.includes(args.only)) continue;
  ran++;
  const t = Date.now();
  h.events.length = 0;
  try {
    await h.command({ do: "open", guests: true, remote: true });
    await run(phone, h);
    await phone.check();
    console.log(`ok - ${name} (${Date.now() - t} ms)`);
  } catch (e) {
    failed++;
    console.log(`not ok - ${name}\n${String(e.stack || e).replace(/^/gm, "    ")}`);
    await phone.page.goto("about:blank").catch(() => {});
  }
}
await h.quit();
await browser.close();
console.log(`${args.group}: ${ran - failed} passed, ${failed} failed (${Date.now() - started} ms); screenshots in ${args.shots}`);
process.exit(failed ? 1 : 0);
