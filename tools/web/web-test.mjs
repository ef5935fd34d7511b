// The web build played in headless Chromium against the local services (scripts/web-test starts
// them and the desktop runs it compares with). Every scenario is a play script the page runs
// itself (?script=); the outcome is the page's title.
// Usage: node web-test.mjs BASE_URL OUT_DIR DESKTOP_SHOTS_DIR
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { launch } from "./browser.mjs";

const [base, out, desktopShots] = process.argv.slice(2);
fs.mkdirSync(out, { recursive: true });
const results = [];
let failed = 0;
function check(name, ok, detail = "") {
  results.push(`${ok ? "ok  " : "FAIL"} ${name}${detail ? ": " + detail : ""}`);
  console.log(results[results.length - 1]);
  if (!ok) failed++;
}

// A goal is measured and reported; this shared, loaded machine's figures do not fail the run.
function goal(name, met, detail) {
  results.push(`${met ? "goal met   " : "goal missed"} ${name}: ${detail}`);
  console.log(results[results.length - 1]);
}

// Opens a page on a script and waits for its outcome; the console is kept beside the shots.
async function runScript(context, name, query, timeoutMs = 300000) {
  const page = await context.newPage();
  const lines = [];
  page.on("console", (m) => lines.push(m.text()));
  page.on("pageerror", (e) => lines.push("pageerror: " + e.message));
  await page.goto(`${base}index.html?${query}`);
  let title = "";
  try {
    await page.waitForFunction(() => /^(script passed|script line|\[web\] )/.test(document.title), null,
      { timeout: timeoutMs, polling: 200 });
    title = await page.title();
  } catch (e) {
    title = "no outcome: " + e.message.split("\n")[0];
  }
  fs.writeFileSync(path.join(out, `${name}.log`), lines.join("\n") + "\n");
  // The screenshots the script wrote, as the page's renderer drew them.
  const shots = await page.evaluate(() => (window.cupcakeShots || []).map((s) => [s.name, s.png]));
  for (const [file, b64] of shots) fs.writeFileSync(path.join(out, path.basename(file)), Buffer.from(b64, "base64"));
  check(`${name}: ${query}`, title.startsWith("script passed"), title);
  return { page, lines, title };
}

async function durable(page) {
  await page.waitForFunction(() => window.Module && Module._web_stores_durable && Module._web_stores_durable() === 1,
    null, { timeout: 20000, polling: 100 });
}

// Share of pixels that differ by more than 24 in a channel, and the mean difference, of two PNGs
// of the same size, measured in the page.
async function compare(page, a, b) {
  const da = "data:image/png;base64," + fs.readFileSync(a).toString("base64");
  const db = "data:image/png;base64," + fs.readFileSync(b).toString("base64");
  return page.evaluate(async ([da, db]) => {
    const load = (src) => new Promise((res, rej) => { const i = new Image(); i.onload = () => res(i); i.onerror = rej; i.src = src; });
    const [ia, ib] = await Promise.all([load(da), load(db)]);
    const w = Math.min(ia.width, ib.width), h = Math.min(ia.height, ib.height);
    const px = (img) => { const c = new OffscreenCanvas(w, h); const g = c.getContext("2d"); g.drawImage(img, 0, 0, w, h); return g.getImageData(0, 0, w, h).data; };
    const pa = px(ia), pb = px(ib);
    let differ = 0, sum = 0;
    for (let i = 0; i < pa.length; i += 4) {
      const d = Math.max(Math.abs(pa[i] - pb[i]), Math.abs(pa[i + 1] - pb[i + 1]), Math.abs(pa[i + 2] - pb[i + 2]));
      sum += d;
      if (d > 24) differ++;
    }
    return { differ: differ / (w * h), mean: sum / (w * h), size: [ia.width, ia.height, ib.width, ib.height] };
  }, [da, db]);
}

const services = "settings=test/services.json&seed=11";
const gameOnly = "settings=test/game.json&seed=11";

// A: a first launch with the services: consent as a child, the menu, the more-games panel, a level.
{
  const { context, close } = await launch({ width: 1280, height: 768 });
  const { page } = await runScript(context, "first_launch", `script=test/first_launch.play&${services}`);
  await page.locator("canvas").screenshot({ path: path.join(out, "browser_level.png") });
  // The level goes on in real time: frames a second and memory in play.
  const perf = await page.evaluate(async () => {
    const f0 = Module.frames, t0 = performance.now();
    await new Promise((r) => setTimeout(r, 3000));
    const fps = ((Module.frames - f0) * 1000) / (performance.now() - t0);
    const js = performance.memory ? performance.memory.usedJSHeapSize : 0;
    return { fps, js, wasm: Module.HEAP8.length, firstFrameMs: Module.firstFrameMs };
  });
  fs.writeFileSync(path.join(out, "perf.json"), JSON.stringify(perf, null, 2));
  goal("a level in play at 60 frames a second", perf.fps >= 55, `${perf.fps.toFixed(1)} frames a second`);
  const mb = (perf.js + perf.wasm) / 1048576;
  goal("memory in play under 128 MB", mb < 128, `${mb.toFixed(1)} MB (JS heap ${(perf.js / 1048576).toFixed(1)}, wasm heap ${(perf.wasm / 1048576).toFixed(1)})`);
  // The page's screenshots against the desktop's of the same script.
  for (const [shot, limit] of [["menu.png", 0.02], ["more_games.png", 0.02], ["level.png", 0.02]]) {
    const d = await compare(page, path.join(out, shot), path.join(desktopShots, shot));
    check(`${shot} as the desktop draws it`, d.differ <= limit,
      `${(d.differ * 100).toFixed(2)}% of pixels differ by more than 24, mean difference ${d.mean.toFixed(2)}`);
  }
  const d = await compare(page, path.join(out, "browser_level.png"), path.join(desktopShots, "level.png"));
  check("the canvas shows the level as the desktop draws it", d.differ <= 0.1,
    `${(d.differ * 100).toFixed(2)}% of pixels differ by more than 24 (the level moved on meanwhile), mean ${d.mean.toFixed(2)}`);

  // The same profile again, no script: consent is on record, the menu comes in real time.
  const again = await context.newPage();
  await again.goto(`${base}index.html?settings=test/services.json`);
  const times = await again.evaluate(async () => {
    const nav = performance.now();
    for (;;) {
      await new Promise((r) => requestAnimationFrame(r));
      if (window.Module && Module.calledRun && Module.ccall("web_read", "string", ["string"], ["root.currentFrame"]) === "2") break;
      if (performance.now() - nav > 30000) break;
    }
    return { firstFrameMs: Module.firstFrameMs, menuMs: performance.now() };
  });
  fs.writeFileSync(path.join(out, "start.json"), JSON.stringify(times, null, 2));
  goal("first frame within 2 s of navigation", times.firstFrameMs <= 2000, `${Math.round(times.firstFrameMs)} ms`);
  results.push(`note menu frame at ${Math.round(times.menuMs)} ms of navigation (the preloader holds it five seconds by design)`);
  console.log(results[results.length - 1]);
  await close();
}

// B: the desktop's own level script, then a reload that keeps the level it reached.
{
  const { context, close } = await launch({ width: 1280, height: 768 });
  const { page } = await runScript(context, "game_level", `script=test/game_level.play&${gameOnly}`);
  await durable(page);
  await page.close();
  await runScript(context, "after_reload", `script=test/after_reload.play&${gameOnly}`);
  await close();
}

// C: a phone's size. Portrait shows the landscape game letterboxed across the width; turned to
// landscape the canvas fills the window (the stage stretches what was laid out before); a launch in
// landscape fills it too. The portrait and landscape launches' pictures are README's.
{
  const popup = "root.ctrlEU_mc.curPopUp.agebtns9_age.visible";
  async function phone(width, height) {
    const { context, close } = await launch({ width, height, mobile: true, scale: 2 });
    const page = await context.newPage();
    await page.goto(`${base}index.html?${services}`);
    let shown = true;
    try {
      await page.waitForFunction((p) => window.Module && Module.calledRun && Module.ccall("web_read", "string", ["string"], [p]) === "true",
        popup, { timeout: 60000, polling: 200 });
      await page.waitForTimeout(1500);
    } catch {
      shown = false;
    }
    check(`a phone at ${width} x ${height} shows the age popup`, shown);
    return { page, close };
  }
  const box = (page) => page.evaluate(() => { const r = document.getElementById("canvas").getBoundingClientRect(); return [r.width, r.height, innerWidth, innerHeight]; });
  const fills = (b) => b[0] === b[2] && b[1] === b[3];
  {
    const { page, close } = await phone(390, 844);
    const b = await box(page);
    check("portrait: the landscape game letterboxed across the width", b[0] === b[2] && Math.abs(b[1] - b[2] * 768 / 1280) <= 1,
      `canvas ${b[0]} x ${b[1]} in ${b[2]} x ${b[3]}`);
    await page.screenshot({ path: path.join(out, "phone_portrait.png") });
    await page.setViewportSize({ width: 844, height: 390 });
    await page.waitForTimeout(1500);
    const t = await box(page);
    check("turned to landscape: the game fills the window", fills(t), `canvas ${t[0]} x ${t[1]} in ${t[2]} x ${t[3]}`);
    await page.screenshot({ path: path.join(out, "phone_turned.png") });
    await close();
  }
  {
    const { page, close } = await phone(844, 390);
    const b = await box(page);
    check("landscape: the game fills the window", fills(b), `canvas ${b[0]} x ${b[1]} in ${b[2]} x ${b[3]}`);
    await page.screenshot({ path: path.join(out, "phone_landscape.png") });
    await close();
  }
}

// The download: every file of the site compressed as a server would send it.
{
  const site = process.env.CUPCAKE_WEB_SITE;
  let raw = 0, gz = 0;
  for (const f of ["index.html", "web.js", "cupcake-shop.js", "cupcake-shop.wasm", "cupcake-shop.data"]) {
    const b = fs.readFileSync(path.join(site, f));
    raw += b.length;
    gz += zlib.gzipSync(b, { level: 9 }).length;
  }
  goal("download at most 8 MB compressed", gz <= 8e6, `${(gz / 1e6).toFixed(2)} MB gzip -9 (${(raw / 1e6).toFixed(2)} MB as built)`);
}

fs.writeFileSync(path.join(out, "results.txt"), results.join("\n") + "\n");
const passed = results.filter((r) => r.startsWith("ok")).length;
console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed ? 1 : 0;
