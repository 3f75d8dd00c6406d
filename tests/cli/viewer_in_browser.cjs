// A Deep Zoom poster from the real moravel-render, opened in a real headless
// Chromium, from disk (file://) and from a plain web server: the viewer
// draws it, zooms to the deepest level over a spot of fine detail, and the
// screenshot shows the spot's pixels exactly as a single-file render of the
// same picture has them, each one a 4 x 4 square.
//
//   node viewer_in_browser.cjs MORAVEL_RENDER NPM_FOLDER [SCREENSHOT_FOLDER]
//
// Chromium is the one on PATH (or $CHROMIUM). Exits 0 when every check
// passed, 1 with the reason otherwise; it never skips.

'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const { execFileSync } = require('child_process');

const [renderBinary, npmFolder, screenshotFolder] = process.argv.slice(2);
const npm = require('module').createRequire(path.join(path.resolve(npmFolder), 'package.json'));
const { chromium } = npm('playwright-core');
const { PNG } = npm('pngjs');
const findChromium = require('../support/find_chromium.cjs');

const kZoom = 4;  // screen pixels per picture pixel at the deepest level
const kSpot = { width: 32, height: 24 };
const picture = ['--kind', 'mandelbrot2', '--view', '-2.2', '0.8', '-1.2', '1.2', '--iterations', '150',
                 '--size', '1500x1200', '--paint', '1', '3', '7'];

function fail(message) {
  throw new Error(message);
}

// The window of the picture with the most distinct colours: fine detail,
// so that a spot drawn from the wrong place or resampled cannot match.
function findSpot(png) {
  let best = null;
  for (let top = 0; top + kSpot.height <= png.height; top += 8) {
    for (let left = 0; left + kSpot.width <= png.width; left += 8) {
      const colours = new Set();
      for (let y = top; y < top + kSpot.height; y += 2)
        for (let x = left; x < left + kSpot.width; x += 2)
          colours.add(png.data.readUInt32BE((y * png.width + x) * 4));
      if (!best || colours.size > best.colours)
        best = { left, top, width: kSpot.width, height: kSpot.height, colours: colours.size };
    }
  }
  return best;
}

// Serves the folder on a free loopback port; resolves to the server.
function serve(folder) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.png': 'image/png', '.jpg': 'image/jpeg',
                  '.dzi': 'application/xml', '.txt': 'text/plain' };
  const server = http.createServer((request, response) => {
    const file = path.join(folder, decodeURIComponent(new URL(request.url, 'http://x').pathname));
    if (!file.startsWith(folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function checkPage(browser, url, single, spot, deepestLevel, label) {
  const page = await browser.newPage({ viewport: { width: 900, height: 700 }, deviceScaleFactor: 1 });
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('requestfailed', (request) => problems.push('failed to load ' + request.url()));
  await page.goto(url);
  const fullyDrawn = () => page.waitForFunction(() => {
    const item = window.viewer && window.viewer.world.getItemAt(0);
    return item && item.getFullyLoaded() && !window.viewer.world.needsDraw();
  }, null, { timeout: 60000 });
  await fullyDrawn();

  // The whole picture at first: the home view shows something else than black.
  const home = PNG.sync.read(await page.screenshot());
  if (screenshotFolder)
    fs.writeFileSync(path.join(screenshotFolder, `home-${label}.png`), PNG.sync.write(home));
  let lit = 0;
  for (let i = 0; i < home.data.length; i += 4)
    lit += home.data[i] + home.data[i + 1] + home.data[i + 2] > 60 ? 1 : 0;
  if (lit < home.width * home.height / 10)
    problems.push(`the home view is nearly black (${lit} lit pixels)`);

  // Through the viewer's API: the panel out of the way, kZoom screen pixels a
  // picture pixel, the spot's centre in the middle.
  await page.evaluate(({ spot, zoom }) => {
    document.getElementById('about').open = false;
    const item = window.viewer.world.getItemAt(0);
    const centre = item.imageToViewportCoordinates(spot.left + spot.width / 2, spot.top + spot.height / 2);
    window.viewer.viewport.zoomTo(item.imageToViewportZoom(zoom), null, true);
    window.viewer.viewport.panTo(centre, true);
  }, { spot, zoom: kZoom });
  // The viewer loads the new tiles on its next frames: wait until the tiles
  // it draws are of the deepest level and everything in view is drawn.
  const drawnLevels = () => page.evaluate(() => [...new Set(window.viewer.world.getItemAt(0).getTilesToDraw()
                                                              .map((info) => info.tile.level))]);
  await page.waitForFunction((deepest) => window.viewer.world.getItemAt(0).getTilesToDraw()
                                            .some((info) => info.tile.level === deepest),
                             deepestLevel, { timeout: 60000 })
    .catch(() => {});
  await fullyDrawn();
  const levels = await drawnLevels();
  if (!levels.includes(deepestLevel))
    problems.push(`no tile of the deepest level ${deepestLevel} is drawn (levels ${levels})`);

  // Where each of the spot's pixels lies on the screen: the centre of its square.
  const centres = await page.evaluate(({ spot }) => {
    const item = window.viewer.world.getItemAt(0);
    const points = [];
    for (let y = spot.top; y < spot.top + spot.height; ++y)
      for (let x = spot.left; x < spot.left + spot.width; ++x) {
        const p = item.imageToViewerElementCoordinates(new OpenSeadragon.Point(x + 0.5, y + 0.5));
        points.push([x, y, p.x, p.y]);
      }
    return points;
  }, { spot });
  const shot = PNG.sync.read(await page.screenshot());
  if (screenshotFolder)
    fs.writeFileSync(path.join(screenshotFolder, `deepest-${label}.png`), PNG.sync.write(shot));
  let wrong = 0;
  let firstWrong = '';
  for (const [x, y, sx, sy] of centres) {
    const at = (Math.floor(sy) * shot.width + Math.floor(sx)) * 4;
    const want = (y * single.width + x) * 4;
    const same = [0, 1, 2].every((c) => shot.data[at + c] === single.data[want + c]);
    // The square around the centre is one colour: the pixel is drawn unsmoothed at kZoom.
    const square = [-1, 1].every((d) => shot.data.readUInt32BE(at + d * 4) === shot.data.readUInt32BE(at)
                                        && shot.data.readUInt32BE(at + d * shot.width * 4) === shot.data.readUInt32BE(at));
    if (!same || !square) {
      if (!wrong)
        firstWrong = `picture pixel (${x}, ${y}) is ${[...single.data.subarray(want, want + 3)]}, `
                     + `the screen at (${sx.toFixed(1)}, ${sy.toFixed(1)}) shows ${[...shot.data.subarray(at, at + 3)]}`
                     + (square ? '' : ' (not a flat square)');
      ++wrong;
    }
  }
  if (wrong)
    problems.push(`${wrong} of the spot's ${centres.length} pixels differ on the screen; ${firstWrong}`);
  await page.close();
  if (problems.length)
    fail(`${label}: ${problems.join('; ')}`);
  console.log(`${label}: the spot at (${spot.left}, ${spot.top}), ${centres.length} pixels, matches at level ${deepestLevel}`);
}

async function main() {
  if (!renderBinary || !npmFolder)
    fail('usage: node viewer_in_browser.cjs MORAVEL_RENDER NPM_FOLDER [SCREENSHOT_FOLDER]');
  const folder = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'moravel-viewer-')));
  let browser = null;
  let server = null;
  try {
    execFileSync(renderBinary, [...picture, '--quiet', '-o', path.join(folder, 'single.png')]);
    execFileSync(renderBinary, [...picture, '--quiet', '-o', path.join(folder, 'poster.dzi')]);
    const single = PNG.sync.read(fs.readFileSync(path.join(folder, 'single.png')));
    const spot = findSpot(single);
    const deepestLevel = Math.ceil(Math.log2(Math.max(single.width, single.height)));

    browser = await chromium.launch({
      executablePath: findChromium(),
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync', '--force-color-profile=srgb'],
    });
    await checkPage(browser, 'file://' + path.join(folder, 'poster.html'), single, spot, deepestLevel, 'disk');
    server = await serve(folder);
    await checkPage(browser, `http://127.0.0.1:${server.address().port}/poster.html`, single, spot, deepestLevel,
                    'server');
  } finally {
    if (browser)
      await browser.close();
    if (server)
      server.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().then(() => console.log('2 passed, 0 failed'), (error) => {
  console.error(String(error && error.stack || error));
  process.exit(1);
});
