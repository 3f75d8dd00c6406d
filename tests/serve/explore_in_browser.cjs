// The explorer page from a running moravel-serve, in a real headless
// Chromium: at the deepest level, 4 screen pixels a tile pixel over a spot
// of fine detail, the screen shows the spot's pixels exactly as
// moravel-render has them; a reload of the page's address shows the same
// view; new iterations bring new tiles; the panel, open or collapsed,
// leaves the viewer's buttons free at 1280 x 800 and 390 x 844 and breaks
// no words; a right click on a Mandelbrot set opens the Julia set of that c;
// a tile refused as busy is asked for again alone; deep tiles are asked for
// by their one path.
//
//   node explore_in_browser.cjs MORAVEL_SERVE MORAVEL_RENDER NPM_FOLDER [SCREENSHOT_FOLDER]
//
// Chromium is the one on PATH (or $CHROMIUM). Exits 0 when every check
// passed, 1 with the reason otherwise; it never skips. The server it starts
// is stopped on every way out.

'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const [serveBinary, renderBinary, npmFolder, screenshotFolder] = process.argv.slice(2);
const npm = require('module').createRequire(path.join(path.resolve(npmFolder || '.'), 'package.json'));
const { chromium } = npm('playwright-core');
const { PNG } = npm('pngjs');
const findChromium = require('../support/find_chromium.cjs');
const { startServe, stopServe } = require('../support/serve_child.cjs');

// Just above one screen pixel a tile pixel: the page draws a level's tiles
// from there up to two (tile_source's minPixelRatio), and the deep
// arithmetic's past level 46.
const kZoom = 1 + 2 ** -20;
const kDeepest = 46;
const kSpot = { width: 32, height: 24 };
// A point of the Mandelbrot set's boundary whose neighbourhood keeps its
// detail down to the deepest level.
const kDetail = { re: -0.10109636384562, im: 0.95628651080914 };
const kPicture = { kind: 'mandelbrot2', iterations: 3000, paint: [1, 3, 7] };

function fail(message) {
  throw new Error(message);
}

// --- the reference -----------------------------------------------------------------
function tileOf(level, re, im) {
  const side = 4 / 2 ** level;
  return { x: Math.floor((re + 2) / side), y: Math.floor((2 - im) / side) };
}

function renderTile(folder, level, x, y) {
  const side = 4 / 2 ** level;
  const view = [-2 + x * side, -2 + (x + 1) * side, 2 - (y + 1) * side, 2 - y * side].map(String);
  const file = path.join(folder, `reference-${level}-${x}-${y}.png`);
  execFileSync(renderBinary, ['--kind', kPicture.kind, '--iterations', String(kPicture.iterations), '--view', ...view,
                              '--size', '256x256', '--paint', ...kPicture.paint.map(String), '--quiet', '-o', file]);
  return PNG.sync.read(fs.readFileSync(file));
}

// The window of the tile with the most distinct colours.
function findSpot(png) {
  let best = null;
  for (let top = 0; top + kSpot.height <= png.height; top += 4)
    for (let left = 0; left + kSpot.width <= png.width; left += 4) {
      const colours = new Set();
      for (let y = top; y < top + kSpot.height; ++y)
        for (let x = left; x < left + kSpot.width; ++x)
          colours.add(png.data.readUInt32BE((y * png.width + x) * 4));
      if (!best || colours.size > best.colours)
        best = { left, top, width: kSpot.width, height: kSpot.height, colours: colours.size };
    }
  return best;
}

// --- the page ------------------------------------------------------------------------
async function openPage(browser, url, viewport, problems) {
  const page = await browser.newPage({ viewport, deviceScaleFactor: 1 });
  page.on('pageerror', (error) => problems.push(String(error) + (process.env.MORAVEL_DEBUG ? error.stack : '')));
  page.on('requestfailed', (request) => {
    // The viewer drops the tiles of a view it has left: that is no fault.
    if (!/\/v1\//.test(request.url()))
      problems.push('failed to load ' + request.url());
  });
  await page.goto(url);
  await page.waitForFunction(() => window.explorerReady === true, null, { timeout: 30000 });
  await fullyDrawn(page);
  return page;
}

function fullyDrawn(page) {
  return page.waitForFunction(() => {
    const world = window.viewer.world;
    const item = world.getItemAt(world.getItemCount() - 1);
    return item && item.getFullyLoaded() && !world.needsDraw() && world.getItemCount() === 1;
  }, null, { timeout: 60000 });
}

function shot(png, name) {
  if (screenshotFolder)
    fs.writeFileSync(path.join(screenshotFolder, name), PNG.sync.write(png));
}

async function screenshot(page, name) {
  const png = PNG.sync.read(await page.screenshot());
  shot(png, name);
  return png;
}

async function checkDeepestPixels(browser, base, folder) {
  const problems = [];
  const tile = tileOf(kDeepest, kDetail.re, kDetail.im);
  const reference = renderTile(folder, kDeepest, tile.x, tile.y);
  const spot = findSpot(reference);
  if (spot.colours < 6)
    fail(`the spot at the deepest level has only ${spot.colours} colours`);

  const page = await openPage(browser, `${base}/?kind=${kPicture.kind}&iterations=${kPicture.iterations}`
                                       + `&paint=${kPicture.paint.join(',')}`, { width: 900, height: 700 }, problems);
  // Through the page's own call (the viewer's API below a root tile, see
  // explore.js): kZoom screen pixels a tile pixel, the spot in the middle.
  const pixel = 4 / 2 ** kDeepest / 256;  // a tile pixel's side in the plane
  const corner = { re: -2 + tile.x * 256 * pixel, im: 2 - tile.y * 256 * pixel };
  await page.evaluate(({ corner, spot, pixel, zoom }) => new Promise((resolve) => {
    document.getElementById('panel').open = false;
    document.getElementById('loading').style.visibility = 'hidden';  // its time of the last screen differs
    const width = window.viewer.container.clientWidth / zoom * pixel;
    const height = window.viewer.container.clientHeight / zoom * pixel;
    const re = corner.re + (spot.left + spot.width / 2) * pixel;
    const im = corner.im - (spot.top + spot.height / 2) * pixel;
    window.explorer.showView(String(re), String(im), String(4 / height));
    resolve(width);
  }), { corner, spot, pixel, zoom: kZoom });
  const drawnLevel = await page.evaluate((deepest) => {
    const root = window.explorer.root();
    return deepest - root.level + (root.tiles === 1 ? 0 : 2);
  }, kDeepest);
  await page.waitForFunction((level) => window.viewer.world.getItemAt(window.viewer.world.getItemCount() - 1).getTilesToDraw()
                                          .some((info) => info.tile.level === level), drawnLevel,
                             { timeout: 60000 }).catch(() => {});
  await fullyDrawn(page);
  const levels = await page.evaluate(() => [...new Set(window.viewer.world.getItemAt(window.viewer.world.getItemCount() - 1).getTilesToDraw()
                                                         .map((info) => info.tile.level))]);
  if (!levels.includes(drawnLevel))
    problems.push(`no tile of level ${kDeepest} is drawn (levels ${levels} below the root)`);

  // Where the tile's pixels lie on the screen: from its corner, kZoom screen pixels a tile pixel.
  const layout = await page.evaluate(({ corner, pixel }) => {
    const at = window.explorer.planeToScreen(corner.re, corner.im);
    const next = window.explorer.planeToScreen(corner.re + 256 * pixel, corner.im);
    return { x: at.x, y: at.y, scale: (next.x - at.x) / 256 };
  }, { corner, pixel });
  if (Math.abs(layout.scale - kZoom) > 0.01)
    problems.push(`a tile pixel is ${layout.scale} screen pixels wide, not ${kZoom}`);
  const png = await screenshot(page, 'deepest.png');
  let wrong = 0;
  let firstWrong = '';
  for (let y = spot.top; y < spot.top + spot.height; ++y)
    for (let x = spot.left; x < spot.left + spot.width; ++x) {
      const sx = Math.floor(layout.x + (x + 0.5) * layout.scale);
      const sy = Math.floor(layout.y + (y + 0.5) * layout.scale);
      const at = (sy * png.width + sx) * 4;
      const want = (y * reference.width + x) * 4;
      const same = [0, 1, 2].every((c) => png.data[at + c] === reference.data[want + c]);
      const square = [-1, 1].every((d) => png.data.readUInt32BE(at + d * 4) === png.data.readUInt32BE(at)
                                          && png.data.readUInt32BE(at + d * png.width * 4) === png.data.readUInt32BE(at));
      if (!same || (kZoom >= 2 && !square)) {
        if (!wrong)
          firstWrong = `tile pixel (${x}, ${y}) is ${[...reference.data.subarray(want, want + 3)]}, the screen at `
                       + `(${sx}, ${sy}) shows ${[...png.data.subarray(at, at + 3)]}${square ? '' : ' (no flat square)'}`;
        ++wrong;
      }
    }
  if (wrong)
    problems.push(`${wrong} of the spot's ${spot.width * spot.height} pixels differ; ${firstWrong}`);

  // The page's address holds the view: a reload shows the same screen.
  const before = { url: page.url(), view: await page.textContent('#centre'), png };
  await page.reload();
  await page.waitForFunction(() => window.explorerReady === true, null, { timeout: 30000 });
  await page.evaluate(() => {
    document.getElementById('panel').open = false;
    document.getElementById('loading').style.visibility = 'hidden';
  });
  await fullyDrawn(page);
  const after = await screenshot(page, 'deepest-reloaded.png');
  if (page.url() !== before.url)
    problems.push(`the address changed on reload: ${before.url} -> ${page.url()}`);
  if (await page.textContent('#centre') !== before.view)
    problems.push(`the view changed on reload: ${before.view} -> ${await page.textContent('#centre')}`);
  // The picture, below the viewer's buttons (which fade in their own time) and the panel's title.
  const below = 48 * after.width * 4;
  if (!after.data.subarray(below).equals(before.png.data.subarray(below)))
    problems.push('the screen after the reload is not the same');
  await page.close();
  if (problems.length)
    fail('deepest level: ' + problems.join('; '));
  console.log(`deepest level: spot (${spot.left}, ${spot.top}) of tile ${kDeepest}/${tile.x}/${tile.y}, `
              + `${spot.colours} colours, ${spot.width * spot.height} pixels exact; the reload shows the same view`);
}

async function checkIterationsChangeTiles(browser, base) {
  const problems = [];
  const page = await openPage(browser, `${base}/?kind=julia&iterations=40&view=-1.5,1.5,-1,1`,
                              { width: 900, height: 700 }, problems);
  const requested = [];
  page.on('request', (request) => requested.push(request.url()));
  const before = await screenshot(page, 'iterations-40.png');
  await page.fill('#iterations', '400');
  await page.dispatchEvent('#iterations', 'change');
  await page.waitForFunction(() => /iterations=400/.test(location.hash), null, { timeout: 10000 });
  await fullyDrawn(page);
  const after = await screenshot(page, 'iterations-400.png');
  if (!requested.some((url) => url.includes('/v1/julia/400/')))
    problems.push('no tile of 400 iterations was asked for');
  let changed = 0;
  for (let i = 0; i < after.data.length; i += 4)
    changed += after.data.readUInt32BE(i) !== before.data.readUInt32BE(i) ? 1 : 0;
  if (changed < 1000)
    problems.push(`only ${changed} pixels changed with the iterations`);
  if (await page.evaluate(() => !/--iterations 400 /.test(document.getElementById('command-screen').textContent)))
    problems.push('the command does not say --iterations 400');
  await page.close();
  if (problems.length)
    fail('iterations: ' + problems.join('; '));
  console.log(`iterations: 40 -> 400 asks for new tiles, ${changed} pixels changed`);
}

// A tile answered 503 is asked for again after its Retry-After, alone: the
// tiles that came are not loaded twice (the viewer's own count of loaded
// tiles, since the browser may take a reload from its memory). Refused once,
// the page's own look at the answer finds the tile there and shows it at
// once; refused twice, the page says it is busy and retries.
async function checkBusyTilesRetried(browser, base) {
  const problems = [];
  for (const refusals of [1, 2]) {
    const page = await browser.newPage({ viewport: { width: 900, height: 700 }, deviceScaleFactor: 1 });
    page.on('pageerror', (error) => problems.push(String(error)));
    const asked = new Map();
    let busy = null;
    await page.route((url) => url.pathname.startsWith('/v1/julia/'), (route) => {
      const url = new URL(route.request().url()).pathname;
      asked.set(url, (asked.get(url) || 0) + 1);
      if (busy === null)
        busy = url;
      if (url === busy && asked.get(url) <= refusals)
        return route.fulfill({ status: 503, headers: { 'Retry-After': '1', 'Content-Type': 'text/plain; charset=utf-8' },
                               body: 'too many tiles are waiting; try again in a moment\n' });
      return route.continue();
    });
    // The viewer's loaded tiles, counted from its birth on.
    await page.addInitScript(() => {
      window.loadedTiles = {};
      let viewer = null;
      Object.defineProperty(window, 'viewer', {
        configurable: true,
        get: () => viewer,
        set: (made) => {
          viewer = made;
          made.addHandler('tile-loaded', (event) => {
            const url = new URL(event.tile.getUrl(), location.href).pathname;
            window.loadedTiles[url] = (window.loadedTiles[url] || 0) + 1;
          });
        },
      });
    });
    await page.goto(`${base}/?kind=julia&iterations=${70 + refusals}&view=-1.5,1.5,-1,1`);
    await page.waitForFunction(() => window.explorerReady === true, null, { timeout: 30000 });
    if (refusals > 1)
      await page.waitForFunction(() => document.getElementById('tile-problem').dataset.status === '503', null,
                                 { timeout: 30000 });
    // The viewer counts a missing tile as loaded, and covers it with coarser
    // ones: the sign is the busy tile itself on the screen.
    await page.waitForFunction((busy) => window.explorer.tilesOnScreen()
                                 .some((url) => new URL(url, location.href).pathname === busy), busy,
                               { timeout: 30000 }).catch(() => {});
    await fullyDrawn(page);
    const found = await page.evaluate(() => ({
      tiles: window.explorer.tilesOnScreen().map((url) => new URL(url, location.href).pathname),
      problem: document.getElementById('tile-problem').hidden ? '' : document.getElementById('tile-problem').textContent,
      loaded: window.loadedTiles,
    }));
    const label = `refused ${refusals} time${refusals > 1 ? 's' : ''}`;
    if (!busy || !found.tiles.includes(busy))
      problems.push(`${label}: the busy tile ${busy} is not on the screen (${found.tiles.join(' ')})`);
    else if (asked.get(busy) !== 3)  // by the viewer, by the page's look at the answer, by the viewer again
      problems.push(`${label}: the busy tile was asked for ${asked.get(busy)} times, not 3`);
    const again = [...asked].filter(([url, count]) => url !== busy && count > 1).map(([url, count]) => `${url} ${count}`);
    if (again.length)
      problems.push(`${label}: tiles that came were asked for again: ${again.join(', ')}`);
    const twice = Object.entries(found.loaded).filter(([, count]) => count > 1).map(([url, count]) => `${url} ${count}`);
    if (twice.length || !Object.keys(found.loaded).length)
      problems.push(`${label}: tiles loaded more than once: ${twice.join(', ') || 'none loaded at all'}`);
    if (found.problem)
      problems.push(`${label}: the page still says ${found.problem}`);
    await page.close();
  }
  if (problems.length)
    fail('busy tiles: ' + problems.join('; '));
  console.log('busy tiles: a tile answered 503 is asked for again alone, once there or after its Retry-After');
}

// The page asks for each deep tile by its one path, for reals whose
// shortest texts differ between the page's language and the server's
// (1e+21 against 1e21, 1e-04 against 0.0001, 1e+05 against 100000):
// no tile is redirected.
async function checkDeepTilesByTheirOnePath(browser, base) {
  const problems = [];
  const answers = [];
  const page = await browser.newPage({ viewport: { width: 900, height: 700 }, deviceScaleFactor: 1 });
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('response', (response) => {
    if (new URL(response.url()).pathname.startsWith('/v1/deep/'))
      answers.push(`${response.status()} ${new URL(response.url()).pathname}`);
  });
  await page.goto(`${base}/#kind=mandelbrot2&iterations=50&escape=1e21&paint=0.0001,100000,3`);
  await page.waitForFunction(() => window.explorerReady === true, null, { timeout: 30000 });
  await fullyDrawn(page);
  await page.close();
  const other = answers.filter((answer) => !answer.startsWith('200 '));
  if (!answers.length)
    problems.push('no deep tile was asked for');
  if (other.length)
    problems.push(`deep tiles not answered at once: ${other.slice(0, 3).join(', ')}`);
  if (!answers.every((answer) => answer.includes('/v1/deep/1e+21/mandelbrot2/50/0,0/1e-04,1e+05,3/')))
    problems.push(`other paths: ${answers.slice(0, 2).join(', ')}`);
  if (problems.length)
    fail('one path: ' + problems.join('; '));
  console.log(`one path: ${answers.length} deep tiles asked for by their one path, none redirected`);
}

async function checkLayout(browser, base) {
  const problems = [];
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }])
    for (const open of [true, false]) {
      const label = `${viewport.width}x${viewport.height}-${open ? 'open' : 'collapsed'}`;
      const page = await openPage(browser, `${base}/?kind=mandelbrot2&iterations=200&paint=1,3,7`, viewport, problems);
      await page.evaluate((open) => { document.getElementById('panel').open = open; }, open);
      await fullyDrawn(page);
      await screenshot(page, `layout-${label}.png`);
      const found = await page.evaluate(() => {
        const v = window.viewer;
        const buttons = [v.zoomInButton, v.zoomOutButton, v.homeButton, v.fullPageButton].filter(Boolean);
        const covered = [];
        for (const button of buttons) {
          const box = button.element.getBoundingClientRect();
          for (const [fx, fy] of [[0.5, 0.5], [0.1, 0.1], [0.9, 0.1], [0.1, 0.9], [0.9, 0.9]]) {
            const top = document.elementFromPoint(box.left + fx * box.width, box.top + fy * box.height);
            if (!button.element.contains(top))
              covered.push(`${button.tooltip} at (${fx}, ${fy}) under ${top && (top.id || top.tagName)}`);
          }
        }
        // No word broken: nothing may allow it, and no text runs out of its box (the commands scroll).
        const broken = [];
        for (const element of document.querySelectorAll('#panel, #panel *')) {
          const style = getComputedStyle(element);
          if (['break-all', 'break-word'].includes(style.wordBreak) || ['anywhere', 'break-word'].includes(style.overflowWrap)
              || style.hyphens === 'auto')
            broken.push(element.id || element.tagName);
          if (element.tagName !== 'CODE' && element.clientWidth > 0 && element.scrollWidth > element.clientWidth + 1)
            broken.push(`${element.id || element.tagName} overflows`);
        }
        const panel = document.getElementById('panel').getBoundingClientRect();
        return { buttons: buttons.length, covered, broken,
                 panelInside: panel.left >= 0 && panel.right <= innerWidth && panel.bottom <= innerHeight };
      });
      if (found.buttons < 4)
        problems.push(`${label}: only ${found.buttons} of the viewer's buttons`);
      if (found.covered.length)
        problems.push(`${label}: covered buttons: ${found.covered.join(', ')}`);
      if (found.broken.length)
        problems.push(`${label}: words may break in ${found.broken.join(', ')}`);
      if (!found.panelInside)
        problems.push(`${label}: the panel leaves the screen`);
      await page.close();
    }
  if (problems.length)
    fail('layout: ' + problems.join('; '));
  console.log('layout: the viewer\'s buttons are free and no word breaks at 1280 x 800 and 390 x 844');
}

async function checkJuliaLink(browser, base) {
  const problems = [];
  const page = await openPage(browser, `${base}/?kind=mandelbrot2&iterations=100&view=-2,1,-1.5,1.5`,
                              { width: 900, height: 700 }, problems);
  await page.evaluate(() => { document.getElementById('panel').open = false; });
  const at = { x: 600, y: 250 };
  const expected = await page.evaluate((at) => {
    const p = window.viewer.viewport.pointFromPixel(new OpenSeadragon.Point(at.x, at.y), true);
    return { re: -2 + 4 * p.x, im: 2 - 4 * p.y, pixel: window.viewer.viewport.getBounds(true).width * 4 / 900 };
  }, at);
  await page.mouse.move(at.x, at.y);
  await page.mouse.click(at.x, at.y, { button: 'right' });
  await page.waitForURL(/kind=julia/, { timeout: 10000 });
  await page.waitForFunction(() => window.explorerReady === true, null, { timeout: 30000 });
  await fullyDrawn(page);
  await screenshot(page, 'julia-from-mandelbrot.png');
  const c = new URLSearchParams(new URL(page.url()).hash.slice(1)).get('c').split(',').map(Number);
  if (Math.abs(c[0] - expected.re) > expected.pixel || Math.abs(c[1] - expected.im) > expected.pixel)
    problems.push(`c is ${c}, the point was ${expected.re}, ${expected.im}`);
  const commandText = await page.textContent('#command-screen');
  if (!commandText.includes(`--c ${c[0]} ${c[1]}`))
    problems.push(`the command does not give --c: ${commandText}`);
  await page.close();
  if (problems.length)
    fail('julia link: ' + problems.join('; '));
  console.log(`julia link: a right click at (${expected.re.toFixed(4)}, ${expected.im.toFixed(4)}) opens c = ${c}`);
}

async function main() {
  if (!serveBinary || !renderBinary || !npmFolder)
    fail('usage: node explore_in_browser.cjs MORAVEL_SERVE MORAVEL_RENDER NPM_FOLDER [SCREENSHOT_FOLDER]');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'moravel-explore-'));
  let browser = null;
  let server = null;
  try {
    let port;
    ({ server, port } = await startServe(serveBinary, ['--threads', '4', '--quiet', '--max-iterations', '5000']));
    const base = `http://127.0.0.1:${port}`;
    browser = await chromium.launch({
      executablePath: findChromium(),
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync', '--force-color-profile=srgb'],
    });
    await checkDeepestPixels(browser, base, folder);
    await checkIterationsChangeTiles(browser, base);
    await checkBusyTilesRetried(browser, base);
    await checkDeepTilesByTheirOnePath(browser, base);
    await checkLayout(browser, base);
    await checkJuliaLink(browser, base);
  } finally {
    if (browser)
      await browser.close();
    if (server)
      stopServe(server);
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().then(() => console.log('6 passed, 0 failed'), (error) => {
  console.error(String(error && error.stack || error));
  process.exit(1);
});
