// The phone of the guests end-to-end test (tests/e2e/GuestsE2ETest.cpp): an emulated phone in
// Debian's headless Chromium, driven by playwright-core, joining the real app's invite at the
// address read from its QR code. It reports each step it reached as a JSON line on stdout and
// waits for the test's go-ahead lines on stdin where the presenter acts.
//
//   node guests-e2e.mjs --url URL [--remote URL] [--chromium PATH] [--shots DIR]
//
// With --remote: a guest joins and, once approved, draws; a second phone runs the remote: Pen,
// then Open (Stage closes, the guest's page ends); a third phone takes the remote over and the
// second keeps its ended text without trying again. Steps out: waiting, drawing, remote, pen,
// closed, guest-ended, taken-over, kept. In: "close" (the test saw the pen on; tap Open).
//
// Steps out: waiting, drawing, stroked, still, stroked-held, shown. In: "preview" (the presenter
// turned preview on; draw again). Exits 1 with the reason on the first failure.
import { chromium } from "playwright-core";
import path from "node:path";
import readline from "node:readline";
import { parseArgs } from "node:util";

const { values: args } = parseArgs({
  options: {
    url: { type: "string" },
    remote: { type: "string" }, // the remote's address: the remote run instead
    chromium: { type: "string", default: "/usr/bin/chromium" },
    shots: { type: "string", default: "." },
  },
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const step = (name, extra = {}) => console.log(JSON.stringify({ step: name, ...extra }));

// Lines from the test, taken in order.
const lines = [];
let lineWaiter = null;
readline.createInterface({ input: process.stdin }).on("line", (l) => {
  lines.push(l.trim());
  if (lineWaiter) lineWaiter();
});
async function expectLine(want) {
  while (!lines.length) await new Promise((r) => (lineWaiter = r));
  const got = lines.shift();
  if (got !== want) throw new Error(`the test said ${got}, not ${want}`);
}

const browser = await chromium.launch({
  executablePath: args.chromium,
  // As root Chromium runs only without its sandbox; the pages are the app's own, in a private
  // network namespace.
  chromiumSandbox: false,
  args: ["--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
});
const phoneContext = () =>
  browser.newContext({
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 3,
    isMobile: true,
    hasTouch: true,
    userAgent:
      "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0 Mobile Safari/537.36",
  });
let code = 0;
try {
  const context = await phoneContext();
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => m.type() === "error" && problems.push(`console: ${m.text()}`));
  const cdp = await context.newCDPSession(page);
  const shown = (id) => page.waitForFunction((id) => !document.getElementById(id).classList.contains("hidden"), id, { timeout: 10000 });
  const shot = (name) => page.screenshot({ path: path.join(args.shots, `${name}.png`), scale: "css" });

  // One finger along `points` (fractions of the board); it rests before it lifts, or the browser
  // takes the stroke for a fling.
  const touchStroke = async (points) => {
    const box = await page.locator("#board").boundingBox();
    const at = ([fx, fy]) => ({ x: box.x + fx * box.width, y: box.y + fy * box.height, id: 7 });
    await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [at(points[0])] });
    for (const p of points.slice(1)) {
      await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [at(p)] });
      await sleep(16);
    }
    await sleep(150);
    await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  };
  const line = (y) => Array.from({ length: 13 }, (_, i) => [0.2 + (0.6 * i) / 12, y]);
  const picture = () => page.evaluate(() => document.getElementById("board").style.backgroundImage);

  // Preview off, then on.
  async function drawRun() {
    const before = await picture();
    await touchStroke(line(0.85));
    step("stroked");
    // The next still shows the stroke on the presenter's screen.
    await page.waitForFunction((before) => {
      const now = document.getElementById("board").style.backgroundImage;
      return now.includes("data:image/jpeg;base64,") && now !== before;
    }, before, { timeout: 10000 });
    step("still", { bytes: (await picture()).length });
    await shot("guests-e2e-still");

    await expectLine("preview");
    await touchStroke(line(0.7));
    // The app holds it without a word to the page (only a mark the word check holds is told
    // "held"); the presenter's Show is.
    step("stroked-held", { note: await page.evaluate(() => document.getElementById("note").textContent) });
    await page.waitForFunction(() => /showed your mark/.test(document.getElementById("note").textContent), null, { timeout: 10000 });
    step("shown");
  }

  // The remote on a second phone, a third taking it over; the guest on this one.
  async function remoteRun() {
    const second = await (await phoneContext()).newPage();
    second.on("pageerror", (e) => problems.push(`remote page error: ${e.message}`));
    const status = (p) => p.evaluate(() => document.getElementById("status").textContent);
    const buttonLit = (p, label) =>
      p.evaluate((label) => [...document.querySelectorAll("#buttons button")].some((b) => b.querySelector(".label").textContent === label && b.classList.contains("lit")), label);
    await second.goto(args.remote);
    await second.waitForFunction(() => document.querySelectorAll("#buttons button").length > 0, null, { timeout: 10000 });
    step("remote", { status: await status(second) });
    await second.locator("#buttons button", { hasText: "Pen" }).first().tap();
    await second.waitForFunction(() => [...document.querySelectorAll("#buttons button")].some((b) => b.querySelector(".label").textContent === "Pen" && b.classList.contains("lit")), null, { timeout: 10000 });
    step("pen", { status: await status(second), lit: await buttonLit(second, "Pen") });
    // Closed only once the test has seen the pen on: else it may look after the close.
    await expectLine("close");
    await second.tap("#open");
    await second.waitForFunction(() => document.getElementById("openLabel").textContent === "Open Stage", null, { timeout: 10000 });
    step("closed", { status: await status(second) });
    await shown("endCard");
    step("guest-ended", { text: await page.evaluate(() => document.getElementById("endText").textContent) });
    await shot("guests-e2e-guest-ended");
    await second.screenshot({ path: path.join(args.shots, "guests-e2e-remote-closed.png"), scale: "css" });

    const third = await (await phoneContext()).newPage();
    await third.goto(args.remote);
    await third.waitForFunction(() => document.querySelectorAll("#buttons button").length > 0, null, { timeout: 10000 });
    step("taken-over", { status: await status(third) });
    // Told the truth: the code still works, another phone has the remote now.
    const replaced = "Another phone took over the remote.";
    await second.waitForFunction((t) => document.getElementById("status").textContent === t, replaced, { timeout: 10000 });
    // Past the page's 2 s retry: still told, no new connection tried.
    await sleep(2500);
    const kept = await second.evaluate(() => [document.getElementById("status").textContent, socket.readyState]);
    if (kept[0] !== replaced || kept[1] !== 3) throw new Error(`the second phone after the takeover: ${JSON.stringify(kept)}`);
    step("kept", { status: kept[0] });
  }

  const response = await page.goto(args.url);
  if (response.status() !== 200) throw new Error(`the invite answered ${response.status()}`);
  await shown("joinCard");
  await page.fill("#name", "Ada");
  await page.tap("#join");
  await shown("waitCard");
  step("waiting");

  // The presenter approves in the panel.
  await shown("draw");
  await page.waitForFunction(() => document.getElementById("board").style.backgroundImage.includes("data:image/jpeg;base64,"), null, { timeout: 10000 });
  step("drawing");
  if (args.remote) await remoteRun();
  else await drawRun();
  if (problems.length) throw new Error(problems.join("\n"));
} catch (e) {
  console.log(JSON.stringify({ step: "failed", why: String(e && e.stack ? e.stack : e) }));
  code = 1;
} finally {
  await browser.close();
}
process.exit(code);

