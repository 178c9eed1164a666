// The phone of the guests end-to-end test (tests/e2e/GuestsE2ETest.cpp): an emulated phone in
// Debian's headless Chromium, driven by playwright-core, joining the real app's invite at the
// address read from its QR code. It reports each step it reached as a JSON line on stdout and
// waits for the test's go-ahead lines on stdin where the presenter acts.
//
//   node guests-e2e.mjs --url URL [--chromium PATH] [--shots DIR]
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
let code = 0;
try {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 3,
    isMobile: true,
    hasTouch: true,
    userAgent:
      "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0 Mobile Safari/537.36",
  });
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
  if (problems.length) throw new Error(problems.join("\n"));
} catch (e) {
  console.log(JSON.stringify({ step: "failed", why: String(e && e.stack ? e.stack : e) }));
  code = 1;
} finally {
  await browser.close();
}
process.exit(code);
