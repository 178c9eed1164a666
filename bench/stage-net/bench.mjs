// The guest server under load against a Node `ws` server doing the same parse and answer, same
// clients, same run, interleaved (the order alternates by round):
//
//   node bench/stage-net/bench.mjs --ours build/bin/stage-net-server [--seconds 30] [--rounds 3]
//
// 50 WebSocket clients from 127.0.0.2 to 127.0.0.11 (five each) join with a hello, then each sends
// 60 pointer messages a second and a 2,000-point stroke every 2 s (as the guest page writes them:
// four decimals); the server answers each message with {"type":"shown"}. Per server and round:
// round trip p50/p99/max of every message and p99 of the strokes, messages unanswered, the
// server's CPU (user + system over the load), and its memory per connection (resident memory at
// its peak under load less before the clients came, over 50). Fresh server processes each round.
import { execSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import WebSocket from "ws";

const { values: args } = parseArgs({
  options: {
    ours: { type: "string" },
    seconds: { type: "string", default: "30" },
    rounds: { type: "string", default: "3" },
    clients: { type: "string", default: "50" },
  },
});
if (!args.ours) {
  console.error("usage: node bench.mjs --ours PATH/stage-net-server [--seconds 30] [--rounds 3] [--clients 50]");
  process.exit(2);
}
const SECONDS = Number(args.seconds);
const ROUNDS = Number(args.rounds);
const CLIENTS = Number(args.clients);
const SOURCES = 10;
const here = path.dirname(fileURLToPath(import.meta.url));
const TICKS = Number(execSync("getconf CLK_TCK").toString());
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- Messages, made once ----
const q = (v) => Math.round(v * 10000) / 10000;
const pointers = Array.from({ length: 600 }, (_, i) =>
  JSON.stringify({ type: "pointer", at: [q(0.5 + 0.4 * Math.cos(i / 30)), q(0.5 + 0.4 * Math.sin(i / 30))] }),
);
const strokes = Array.from({ length: 4 }, (_, s) =>
  JSON.stringify({
    type: "stroke",
    kind: "pen",
    points: Array.from({ length: 2000 }, (_, i) => [q(0.05 + (0.9 * i) / 1999), q(0.5 + 0.3 * Math.sin(i / (20 + s)))]),
  }),
);

// ---- Servers ----
async function startServer(kind, origin) {
  const [command, argv] =
    kind === "ours" ? [args.ours, []] : [process.execPath, [path.join(here, "node-server.mjs"), origin]];
  const child = spawn(command, argv, { stdio: ["pipe", "pipe", "inherit"] });
  const line = await new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once("line", resolve);
    child.once("exit", (code) => reject(new Error(`${kind} server ended (${code})`)));
  });
  return { child, ...JSON.parse(line) };
}

function stopServer(server) {
  return new Promise((resolve) => {
    server.child.once("exit", resolve);
    server.child.stdin.end();
    setTimeout(() => server.child.kill("SIGKILL"), 3000);
  });
}

function rssKb(pid) {
  const m = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
  return m ? Number(m[1]) : 0;
}
function cpuTicks(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return Number(fields[11]) + Number(fields[12]); // utime, stime
}

// ---- Clients ----
class Client {
  constructor(n, url, origin) {
    this.n = n;
    this.sent = [];
    this.rtt = [];
    this.strokeRtt = [];
    this.sends = 0;
    this.socket = new WebSocket(url, { localAddress: `127.0.0.${2 + (n % SOURCES)}`, origin, perMessageDeflate: false });
    this.opened = new Promise((resolve, reject) => {
      this.socket.once("open", resolve);
      this.socket.once("error", reject);
      this.socket.once("unexpected-response", (_, res) => reject(new Error(`refused: ${res.statusCode}`)));
    });
    this.socket.on("message", () => {
      const s = this.sent.shift();
      if (!s) return;
      const ms = Number(process.hrtime.bigint() - s.at) / 1e6;
      if (s.kind === "hello") return this.helloed?.();
      this.rtt.push(ms);
      if (s.kind === "stroke") this.strokeRtt.push(ms);
    });
  }
  send(kind, text) {
    if (this.socket.readyState !== WebSocket.OPEN) return;
    this.sent.push({ kind, at: process.hrtime.bigint() });
    if (kind !== "hello") this.sends++;
    this.socket.send(text);
  }
  async join() {
    await this.opened;
    await new Promise((resolve) => {
      this.helloed = resolve;
      this.send("hello", JSON.stringify({ type: "hello", name: `Bench ${this.n}`, token: "benchtoken" }));
    });
  }
  start() {
    let i = this.n * 7;
    this.pointerTimer = setInterval(() => this.send("pointer", pointers[i++ % pointers.length]), 1000 / 60);
    // Strokes spread over the 2 s period, not all at once.
    this.strokeStart = setTimeout(() => {
      let s = this.n;
      const stroke = () => this.send("stroke", strokes[s++ % strokes.length]);
      stroke();
      this.strokeTimer = setInterval(stroke, 2000);
    }, (2000 * this.n) / CLIENTS);
  }
  stop() {
    clearInterval(this.pointerTimer);
    clearTimeout(this.strokeStart);
    clearInterval(this.strokeTimer);
  }
}

function percentile(values, p) {
  if (!values.length) return NaN;
  const sorted = Float64Array.from(values).sort();
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function measure(kind) {
  // Ours takes upgrades only from its own page's origin; the Node server is given one to check.
  const nodeOrigin = "http://127.0.0.1:1";
  const server = await startServer(kind, nodeOrigin);
  const origin = kind === "ours" ? `http://127.0.0.1:${server.page}` : nodeOrigin;
  const pid = server.child.pid;
  await sleep(300);
  const idleRss = rssKb(pid);
  const clients = Array.from({ length: CLIENTS }, (_, n) => new Client(n, `ws://127.0.0.1:${server.live}/`, origin));
  await Promise.all(clients.map((c) => c.join()));
  const joinedRss = rssKb(pid);
  let peakRss = joinedRss;
  const sampler = setInterval(() => (peakRss = Math.max(peakRss, rssKb(pid))), 250);
  const cpu0 = cpuTicks(pid);
  const t0 = process.hrtime.bigint();
  for (const c of clients) c.start();
  await sleep(SECONDS * 1000);
  for (const c of clients) c.stop();
  // The last answers.
  for (let k = 0; k < 20 && clients.some((c) => c.sent.length); k++) await sleep(50);
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  const cpu = (cpuTicks(pid) - cpu0) / TICKS;
  clearInterval(sampler);
  peakRss = Math.max(peakRss, rssKb(pid));
  const rtt = clients.flatMap((c) => c.rtt);
  const strokeRtt = clients.flatMap((c) => c.strokeRtt);
  const sent = clients.reduce((a, c) => a + c.sends, 0);
  for (const c of clients) c.socket.terminate();
  await stopServer(server);
  return {
    kind,
    p50: percentile(rtt, 50),
    p99: percentile(rtt, 99),
    max: percentile(rtt, 100),
    strokeP99: percentile(strokeRtt, 99),
    sent,
    unanswered: sent - rtt.length,
    cpuPercent: (100 * cpu) / wall,
    kbPerConnection: (peakRss - idleRss) / CLIENTS,
    kbPerIdleConnection: (joinedRss - idleRss) / CLIENTS,
  };
}

const f = (v, d = 2) => (Number.isFinite(v) ? v.toFixed(d) : "-");
const loadAverage = () => fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
console.log(`${CLIENTS} clients, ${SECONDS} s a run, ${ROUNDS} rounds; load before: ${loadAverage()}`);
console.log("round server  p50ms  p99ms  maxms  stroke-p99  sent  unanswered  cpu%   KB/conn(load)  KB/conn(idle)");
const rows = [];
for (let r = 0; r < ROUNDS; r++) {
  const order = r % 2 ? ["node", "ours"] : ["ours", "node"];
  const round = {};
  for (const kind of order) {
    const m = await measure(kind);
    round[kind] = m;
    console.log(
      `${String(r + 1).padEnd(5)} ${kind.padEnd(6)} ${f(m.p50).padStart(6)} ${f(m.p99).padStart(6)} ${f(m.max).padStart(6)} ${f(m.strokeP99).padStart(11)} ${String(m.sent).padStart(6)} ${String(m.unanswered).padStart(11)} ${f(m.cpuPercent, 1).padStart(5)} ${f(m.kbPerConnection, 1).padStart(14)} ${f(m.kbPerIdleConnection, 1).padStart(14)}`,
    );
  }
  rows.push(round);
}
const ratio = (key) => {
  const v = rows.map((r) => r.ours[key] / r.node[key]).sort((a, b) => a - b);
  return `${f(v[0])} / ${f(v[Math.floor(v.length / 2)])} / ${f(v[v.length - 1])}`;
};
const worst = (key) => Math.max(...rows.map((r) => r.ours[key]));
console.log(`ours / node, min / median / max over ${ROUNDS} rounds:`);
console.log(`  p50 ${ratio("p50")}   p99 ${ratio("p99")}   cpu ${ratio("cpuPercent")}   memory per connection ${ratio("kbPerConnection")}`);
console.log(`ours worst p99: ${f(worst("p99"))} ms (goal < 10); load after: ${loadAverage()}`);
