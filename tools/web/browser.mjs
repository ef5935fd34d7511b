// Debian's Chromium, headless, driven by playwright-core (NODE_PATH names its folder). Every launch
// gets a fresh profile and no background traffic of the browser's own.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const { chromium } = require("playwright-core");

export function chromiumPath() {
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch {}
  }
  throw new Error("no chromium on PATH (scripts/setup --web installs it)");
}

// A persistent context in a fresh profile folder, removed by close().
export async function launch({ width = 1280, height = 768, mobile = false, scale = 1 } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "cupcake-chromium-"));
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--autoplay-policy=user-gesture-required",
  ];
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    args,
    // The sandbox cannot start as root; anyone else keeps it.
    chromiumSandbox: process.getuid() !== 0,
    viewport: { width, height },
    deviceScaleFactor: scale,
    isMobile: mobile,
    hasTouch: mobile,
  });
  const close = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}

const TYPES = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
  ".data": "application/octet-stream", ".png": "image/png", ".json": "application/json",
};

// Serves a folder on a free loopback port; resolves to { url, close }.
export function serveDir(root) {
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const file = path.join(root, path.normalize(rel).replace(/^(\.\.[/\\])+/, ""));
    if (!file.startsWith(path.resolve(root)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() })));
}

// The deps' proof: the smoke page draws, and its line says what it drew.
async function smoke(dir, shot) {
  const server = await serveDir(dir);
  const { context, close } = await launch({ width: 640, height: 360 });
  try {
    const page = await context.newPage();
    const line = new Promise((resolve) =>
      page.on("console", (m) => m.text().startsWith("smoke") && resolve(m.text())));
    await page.goto(server.url + "smoke.html");
    const text = await Promise.race([line, new Promise((r) => setTimeout(() => r("smoke failed: no answer in 30 s"), 30000))]);
    await page.locator("canvas").screenshot({ path: shot });
    console.log(text);
    const m = /picture=(\d+) text=(\d+) png=1/.exec(text);
    return m && +m[1] > 1000 && +m[2] > 200 ? 0 : 1;
  } finally {
    await close();
    server.close();
  }
}

if (process.argv[2] === "smoke") process.exitCode = await smoke(process.argv[3], process.argv[4]);
