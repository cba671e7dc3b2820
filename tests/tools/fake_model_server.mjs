// A fake model endpoint on 127.0.0.1 for the real CLIs: answers one turn in the streaming shape of
// each tool's API and records every request (method, URL, headers) as a JSON line.
// Usage: node fake_model_server.mjs <port> <log file>
import { appendFileSync } from "node:fs";
import { createServer } from "node:http";

const [port, logFile] = process.argv.slice(2);

function sse(res, events) {
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
  for (const [event, data] of events) {
    if (event) res.write(`event: ${event}\n`);
    res.write(`data: ${JSON.stringify(data)}\n\n`);
  }
  res.end();
}

function json(res, status, body) {
  res.writeHead(status, { "content-type": "application/json" });
  res.end(JSON.stringify(body));
}

// OpenAI Responses API (Codex).
function responses(res) {
  const usage = {
    input_tokens: 1, input_tokens_details: { cached_tokens: 0 },
    output_tokens: 1, output_tokens_details: { reasoning_tokens: 0 }, total_tokens: 2,
  };
  sse(res, [
    ["response.created", { type: "response.created", response: { id: "resp_e2e" } }],
    ["response.output_item.done", {
      type: "response.output_item.done", output_index: 0,
      item: { type: "message", role: "assistant", id: "msg_e2e", content: [{ type: "output_text", text: "hi" }] },
    }],
    ["response.completed", { type: "response.completed", response: { id: "resp_e2e", usage } }],
  ]);
}

// Anthropic Messages API (Claude Code).
function messages(res, body) {
  const message = {
    id: "msg_e2e", type: "message", role: "assistant", model: body.model || "claude",
    content: [], stop_reason: null, stop_sequence: null, usage: { input_tokens: 1, output_tokens: 1 },
  };
  if (!body.stream) {
    json(res, 200, { ...message, content: [{ type: "text", text: "hi" }], stop_reason: "end_turn" });
    return;
  }
  sse(res, [
    ["message_start", { type: "message_start", message }],
    ["content_block_start", { type: "content_block_start", index: 0, content_block: { type: "text", text: "" } }],
    ["content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: "hi" } }],
    ["content_block_stop", { type: "content_block_stop", index: 0 }],
    ["message_delta", { type: "message_delta", delta: { stop_reason: "end_turn", stop_sequence: null }, usage: { output_tokens: 1 } }],
    ["message_stop", { type: "message_stop" }],
  ]);
}

// Gemini API (Gemini CLI).
const geminiAnswer = {
  candidates: [{ content: { parts: [{ text: "hi" }], role: "model" }, finishReason: "STOP", index: 0 }],
  usageMetadata: { promptTokenCount: 1, candidatesTokenCount: 1, totalTokenCount: 2 },
};

const server = createServer((req, res) => {
  let raw = "";
  req.on("data", (chunk) => { raw += chunk; });
  req.on("end", () => {
    appendFileSync(logFile, JSON.stringify({ method: req.method, url: req.url, headers: req.headers }) + "\n");
    let body = {};
    try { body = raw ? JSON.parse(raw) : {}; } catch { body = {}; }
    const path = new URL(req.url, "http://127.0.0.1").pathname;
    if (path.endsWith("/responses")) {
      // A WebSocket upgrade is refused so that Codex falls back to plain HTTP at once.
      if (req.method === "GET") return json(res, 426, { error: "upgrade required" });
      return responses(res);
    }
    if (path.endsWith("/v1/messages/count_tokens")) return json(res, 200, { input_tokens: 1 });
    if (path.endsWith("/v1/messages")) return messages(res, body);
    if (path.includes(":streamGenerateContent")) return sse(res, [[null, geminiAnswer]]);
    if (path.includes(":generateContent")) return json(res, 200, geminiAnswer);
    if (path.includes(":countTokens")) return json(res, 200, { totalTokens: 1 });
    return json(res, 404, { error: { message: "not found" } });
  });
});
server.on("upgrade", (req, socket) => {
  appendFileSync(logFile, JSON.stringify({ method: req.method, url: req.url, headers: req.headers }) + "\n");
  socket.end("HTTP/1.1 426 Upgrade Required\r\ncontent-length: 0\r\n\r\n");
});
server.listen(Number(port), "127.0.0.1");
