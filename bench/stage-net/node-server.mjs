// The anchor of the guest server bench: a Node `ws` server doing what the guest server does per
// message (a JSON parse and the same checks of a hello, stroke, stamp, pointer or undo) and giving
// the same answer, {"type":"shown"}. Listens on 127.0.0.1, prints {"live":L}; ends with stdin.
import { WebSocketServer } from "ws";

const origin = process.argv[2] || "";
const answer = JSON.stringify({ type: "shown" });
const KINDS = new Set(["pen", "highlighter", "arrow"]);

function coordinate(v) {
  if (typeof v === "boolean") return v ? 1 : 0;
  if (typeof v !== "number" || !Number.isFinite(v)) return null;
  return Math.min(1, Math.max(0, v));
}
function point(v) {
  if (!Array.isArray(v) || v.length !== 2) return null;
  const x = coordinate(v[0]);
  const y = coordinate(v[1]);
  return x === null || y === null ? null : [x, y];
}
function parse(text) {
  if (text.length > 65536) return null;
  let o;
  try {
    o = JSON.parse(text);
  } catch {
    return null;
  }
  if (!o || typeof o !== "object" || Array.isArray(o) || typeof o.type !== "string") return null;
  switch (o.type) {
    case "hello":
      if (typeof o.token !== "string") return null;
      return { type: "hello", name: (typeof o.name === "string" ? o.name.trim() : "").slice(0, 24) || "Guest", token: o.token };
    case "stroke": {
      if (!Array.isArray(o.points) || o.points.length < 1 || o.points.length > 2000) return null;
      const kind = typeof o.kind === "string" && KINDS.has(o.kind) ? o.kind : "pen";
      const points = [];
      for (const v of o.points) {
        const p = point(v);
        if (!p) return null;
        points.push(p);
      }
      return { type: "stroke", kind, points };
    }
    case "stamp": {
      const at = point(o.at);
      return typeof o.id === "string" && at ? { type: "stamp", id: o.id, at } : null;
    }
    case "pointer": {
      if (o.at === null || o.at === undefined) return { type: "pointer", at: null };
      const at = point(o.at);
      return at ? { type: "pointer", at } : null;
    }
    case "undo":
      return { type: "undo" };
  }
  return null;
}

const server = new WebSocketServer({
  host: "127.0.0.1",
  port: 0,
  maxPayload: 65536,
  verifyClient: (info) => info.origin === origin,
});
server.on("connection", (socket) => {
  socket.on("message", (data, isBinary) => {
    if (isBinary) return;
    if (parse(data.toString())) socket.send(answer);
  });
});
server.on("listening", () => console.log(JSON.stringify({ live: server.address().port })));
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
