// Drives Debian's headless Chromium over the DevTools protocol on a pipe (no extra
// packages), for the score server's page tests: each page at each window size is loaded,
// checked by axe-core, measured, and saved as a screenshot.
//
//   node page_browser.mjs AXE.JS OUTDIR URL... (a URL may end in "#video": its <video> is
//   played and its currentTime read twice)
// Prints one JSON object: {"pages":[{url,width,height,violations,overflow,checks...}]}.
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [axePath, outDir, ...urls] = process.argv.slice(2);
const axeSource = readFileSync(axePath, 'utf8');
const sizes = [[390, 844], [1920, 1080]];
const profile = mkdtempSync(join(tmpdir(), 'vantrel-chromium-'));
const browser = spawn('chromium', ['--headless', '--no-sandbox', '--disable-gpu',
  '--remote-debugging-pipe', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
  '--mute-audio', `--user-data-dir=${profile}`, 'about:blank'],
  { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
let stderr = '';
browser.stderr.on('data', (d) => { stderr += d; });

const toBrowser = browser.stdio[3], fromBrowser = browser.stdio[4];
// The browser's end closes its pipes: nothing to report then.
for (const s of [toBrowser, fromBrowser, browser.stderr]) s.on('error', () => {});
let nextId = 1, pending = new Map(), listeners = [], buffered = '';
fromBrowser.on('data', (chunk) => {
  buffered += chunk.toString('utf8');
  let end;
  while ((end = buffered.indexOf('\0')) >= 0) {
    const message = JSON.parse(buffered.slice(0, end));
    buffered = buffered.slice(end + 1);
    if (message.id && pending.has(message.id)) {
      const { resolve, reject } = pending.get(message.id);
      pending.delete(message.id);
      if (message.error) reject(new Error(JSON.stringify(message.error)));
      else resolve(message.result);
    } else if (message.method) {
      for (const l of listeners) l(message);
    }
  }
});

function send(method, params = {}, sessionId) {
  const id = nextId++;
  const message = { id, method, params };
  if (sessionId) message.sessionId = sessionId;
  toBrowser.write(JSON.stringify(message) + '\0');
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}

function waitFor(method, sessionId, seconds = 30) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${method} within ${seconds} s`)), seconds * 1000);
    const l = (m) => {
      if (m.method === method && m.sessionId === sessionId) {
        clearTimeout(timer);
        listeners = listeners.filter((x) => x !== l);
        resolve(m.params);
      }
    };
    listeners.push(l);
  });
}

async function evaluate(sessionId, expression) {
  const r = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }, sessionId);
  if (r.exceptionDetails) throw new Error(JSON.stringify(r.exceptionDetails));
  return r.result.value;
}

const pages = [];
try {
  for (const [width, height] of sizes) {
    for (const entry of urls) {
      const video = entry.endsWith('#video');
      const url = video ? entry.slice(0, -6) : entry;
      const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
      const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
      await send('Page.enable', {}, sessionId);
      await send('Emulation.setDeviceMetricsOverride',
        { width, height, deviceScaleFactor: 1, mobile: width < 600 }, sessionId);
      const loaded = waitFor('Page.loadEventFired', sessionId);
      await send('Page.navigate', { url }, sessionId);
      await loaded;
      // The page forbids scripts of its own; axe runs in the page's world through the
      // protocol, which no content policy limits.
      await evaluate(sessionId, axeSource + ';0');
      const axe = await evaluate(sessionId, `axe.run(document, {resultTypes: ['violations']})
        .then(r => r.violations.map(v => ({id: v.id, impact: v.impact,
          nodes: v.nodes.slice(0, 3).map(n => n.target.join(' '))})))`);
      const facts = await evaluate(sessionId, `({
        title: document.title,
        overflow: document.documentElement.scrollWidth > window.innerWidth,
        tables: document.querySelectorAll('table').length,
        rows: document.querySelectorAll('tbody tr').length,
        join: !!document.querySelector('#join'),
        h1: document.querySelectorAll('h1').length,
        images: [...document.images].map(i => ({src: i.src, ok: i.complete && i.naturalWidth > 0})),
        text: document.body.innerText.slice(0, 4000)
      })`);
      let times = null;
      if (video) {
        times = await evaluate(sessionId, `new Promise((done) => {
          const v = document.querySelector('video');
          if (!v) return done({error: 'no video element'});
          const seen = [];
          v.muted = true;
          const t0 = Date.now();
          const look = () => {
            seen.push(v.currentTime);
            if (seen.length >= 2 && seen[seen.length - 1] > seen[0] + 0.2)
              return done({times: seen, src: v.currentSrc, poster: v.poster});
            if (Date.now() - t0 > 20000)
              return done({times: seen, src: v.currentSrc, error: v.error && v.error.message,
                           state: v.readyState});
            setTimeout(look, 100);
          };
          v.play().then(look, (e) => done({error: String(e)}));
        })`);
      }
      const shot = await send('Page.captureScreenshot', { format: 'png', captureBeyondViewport: false }, sessionId);
      const name = url.replace(/^https?:\/\/[^/]+/, '').replace(/[^A-Za-z0-9]+/g, '_') || 'root';
      const file = join(outDir, `${name}-${width}x${height}.png`);
      writeFileSync(file, Buffer.from(shot.data, 'base64'));
      pages.push({ url, width, height, violations: axe, screenshot: file, video: times, ...facts });
      await send('Target.closeTarget', { targetId });
    }
  }
  process.stdout.write(JSON.stringify({ pages }) + '\n');
} catch (e) {
  process.stdout.write(JSON.stringify({ error: String(e), stderr: stderr.slice(-2000), pages }) + '\n');
  process.exitCode = 1;
} finally {
  // The profile goes once the browser has stopped writing into it.
  // Asked to close, the browser ends its helper processes too; killed only if it hangs.
  const exited = new Promise((done) => browser.once('exit', done));
  if (browser.exitCode === null && browser.signalCode === null) {
    send('Browser.close').catch(() => {});
    const timer = setTimeout(() => browser.kill('SIGKILL'), 10000);
    await exited;
    clearTimeout(timer);
  }
  for (let tries = 0; ; tries++) {
    try {
      rmSync(profile, { recursive: true, force: true });
      break;
    } catch (e) {
      if (tries >= 20) throw e;
      await new Promise((done) => setTimeout(done, 100));
    }
  }
}
process.exit(process.exitCode || 0);
