// A Deep Zoom poster from the real moravel-render, opened in a real headless
// Chromium, from disk (file://) and from a plain web server: the viewer
// draws it, zooms to the deepest level over a spot of fine detail, and the
// screenshot shows the spot's pixels exactly as a single-file render of the
// same picture has them, each one a 4 x 4 square. The page as a person sees
// it, on a wide screen (1280 x 800) and a phone's (390 x 844), its panel open
// and collapsed: the viewer's own buttons are what lies under their centres,
// no word is broken across lines, and the region on screen is told as a
// --view that follows the zoom, with a command that renders it: the
// screenshot's middle again. A Mandelbrot poster tells no Julia constant.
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

const [renderArgument, npmFolder, screenshotFolder] = process.argv.slice(2);
const renderBinary = renderArgument && path.resolve(renderArgument);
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

// Through the viewer's API: the panel collapsed, kZoom screen pixels a
// picture pixel, the spot's centre in the middle. The viewer loads the new
// tiles on its next frames: waits until the tiles it draws are of the
// deepest level and everything in view is drawn; the levels drawn.
async function zoomToSpot(page, spot, deepestLevel) {
  await page.evaluate(({ spot, zoom }) => {
    document.getElementById('about').open = false;
    const item = window.viewer.world.getItemAt(0);
    const centre = item.imageToViewportCoordinates(spot.left + spot.width / 2, spot.top + spot.height / 2);
    window.viewer.viewport.zoomTo(item.imageToViewportZoom(zoom), null, true);
    window.viewer.viewport.panTo(centre, true);
  }, { spot, zoom: kZoom });
  // The viewer takes a new view on its next frame.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await page.waitForFunction((deepest) => window.viewer.world.getItemAt(0).getTilesToDraw()
                                            .some((info) => info.tile.level === deepest),
                             deepestLevel, { timeout: 60000 })
    .catch(() => {});
  await page.waitForFunction(() => window.viewer.world.getItemAt(0).getFullyLoaded() && !window.viewer.world.needsDraw(),
                             null, { timeout: 60000 });
  return page.evaluate(() => [...new Set(window.viewer.world.getItemAt(0).getTilesToDraw()
                                           .map((info) => info.tile.level))]);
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

  const levels = await zoomToSpot(page, spot, deepestLevel);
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

// Every word of the panel's visible text on one line: the words that are not.
function brokenWords() {
  const broken = [];
  const walker = document.createTreeWalker(document.getElementById('panel'), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.parentElement.getClientRects().length)
      continue;  // inside the collapsed panel
    for (const match of node.data.matchAll(/\S+/g)) {
      const range = document.createRange();
      range.setStart(node, match.index);
      range.setEnd(node, match.index + match[0].length);
      if (new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size > 1)
        broken.push(match[0]);
    }
  }
  return broken;
}

// What lies under the centre of each of the viewer's buttons and of its
// navigator: the names of those that something else covers.
function coveredControls() {
  const controls = window.viewer.buttonGroup.buttons.map((button) => [button.tooltip, button.element]);
  controls.push(['the navigator', window.viewer.navigator.element]);
  const covered = [];
  for (const [name, element] of controls) {
    const box = element.getBoundingClientRect();
    const under = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    if (!box.width || !element.contains(under))
      covered.push(`${name} (${under ? under.id || under.tagName : 'nothing'} at its centre)`);
  }
  return covered;
}

const kScreens = [{ width: 1280, height: 800 }, { width: 390, height: 844 }];

async function openPage(browser, url, screen, problems) {
  const page = await browser.newPage({ viewport: screen, deviceScaleFactor: 1 });
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.goto(url);
  await page.waitForFunction(() => {
    const item = window.viewer && window.viewer.world.getItemAt(0);
    return item && item.getFullyLoaded() && !window.viewer.world.needsDraw();
  }, null, { timeout: 60000 });
  return page;
}

// The page at both sizes, its panel open and collapsed.
async function checkLayout(browser, url) {
  const problems = [];
  for (const screen of kScreens) {
    for (const open of [true, false]) {
      const label = `${screen.width}x${screen.height}, panel ${open ? 'open' : 'collapsed'}`;
      const page = await openPage(browser, url, screen, problems);
      const startsOpen = await page.evaluate(() => document.getElementById('about').open);
      if (startsOpen !== screen.width > 600)
        problems.push(`${label}: the panel starts ${startsOpen ? 'open' : 'collapsed'}`);
      await page.evaluate((open) => { document.getElementById('about').open = open; }, open);
      const covered = await page.evaluate(coveredControls);
      if (covered.length)
        problems.push(`${label}: covered: ${covered.join(', ')}`);
      const broken = await page.evaluate(brokenWords);
      if (broken.length)
        problems.push(`${label}: words broken across lines: ${broken.join(' ')}`);
      const right = await page.evaluate(() => document.getElementById('panel').getBoundingClientRect().right);
      if (right > screen.width)
        problems.push(`${label}: the panel reaches ${right} px, past the screen's ${screen.width}`);
      if (screenshotFolder)
        fs.writeFileSync(path.join(screenshotFolder, `page-${screen.width}-${open ? 'open' : 'collapsed'}.png`),
                         await page.screenshot());
      // Full-page mode keeps the panel on the screen.
      await page.evaluate(() => window.viewer.setFullPage(true));
      const shown = await page.evaluate(() => {
        const box = document.getElementById('panel').getBoundingClientRect();
        const top = document.elementFromPoint(box.left + 4, box.top + 4);
        return box.width > 0 && box.height > 0 && !!top && document.getElementById('panel').contains(top);
      });
      if (!shown)
        problems.push(`${label}: the panel is gone in full-page mode`);
      await page.close();
    }
  }
  if (problems.length)
    fail(`layout: ${problems.join('; ')}`);
  console.log(`layout: the viewer's buttons free and no word broken at ${kScreens.map((s) => s.width).join(' and ')} px, the panel open and collapsed`);
}

// The four bounds of a "--view A B C D" text.
function viewBounds(text) {
  const match = /--view (\S+) (\S+) (\S+) (\S+)/.exec(text || '');
  return match ? match.slice(1).map(Number) : null;
}

// Zoomed to the spot at kZoom screen pixels a picture pixel: the --view on
// the page is the plane's rectangle on screen, and its command renders the
// picture that the screen shows.
async function checkRegion(browser, url, folder, spot, deepestLevel, viewOfPicture, single) {
  const problems = [];
  const screen = kScreens[0];
  const page = await openPage(browser, url, screen, problems);
  const homeView = await page.textContent('#view');
  await zoomToSpot(page, spot, deepestLevel);
  // Then the panel out of the screenshot's way.
  const zoomedView = await page.textContent('#view');
  const commands = await page.evaluate(() => [...document.querySelectorAll('#about .region-command')]
                                                .map((code) => code.textContent));
  await page.evaluate(() => { document.getElementById('panel').style.display = 'none'; });
  const shot = PNG.sync.read(await page.screenshot());
  await page.close();
  if (zoomedView === homeView)
    problems.push(`the region did not change with the zoom: ${zoomedView}`);

  // By hand: the screen's left edge lies half its width, in picture pixels, left of the spot's centre.
  const [reMin, reMax, imMin, imMax] = viewOfPicture;
  const dx = (reMax - reMin) / single.width, dy = (imMax - imMin) / single.height;
  const left = spot.left + spot.width / 2 - screen.width / kZoom / 2;
  const top = spot.top + spot.height / 2 - screen.height / kZoom / 2;
  const expected = [reMin + left * dx, reMin + (left + screen.width / kZoom) * dx,
                    imMax - (top + screen.height / kZoom) * dy, imMax - top * dy];
  const shown = viewBounds(zoomedView);
  const pixel = dx / kZoom;  // of the screen, in the plane
  if (!shown || shown.some((bound, i) => !(Math.abs(bound - expected[i]) <= pixel / 5)))
    problems.push(`the page shows '${zoomedView}' for the region of --view ${expected.join(' ')}`);

  // Both commands, as the page gives them, into files of their own: the same
  // picture, whose pixel at each picture pixel's top left square corner is
  // what the screen shows there.
  const renders = [];
  for (const [i, command] of commands.entries()) {
    const words = command.split(' ');
    if (words[0] !== 'moravel-render' || words.at(-2) !== '-o' || !command.includes(` --size ${screen.width}x${screen.height} `)) {
      problems.push(`an unexpected region command: ${command}`);
      continue;
    }
    const output = path.join(folder, `region-${i}.png`);
    execFileSync(renderBinary, [...words.slice(1, -1), output, '--quiet'], { cwd: folder });
    renders.push(fs.readFileSync(output));
  }
  if (renders.length !== 2 || !renders[0].equals(renders[1]))
    problems.push(`the two region commands do not render one picture (${commands.join(' | ')})`);
  if (renders.length) {
    const region = PNG.sync.read(renders[0]);
    let same = 0, compared = 0;
    for (let y = 4 * 40; y < region.height - 4 * 40; y += kZoom)
      for (let x = 4 * 40; x < region.width - 4 * 40; x += kZoom) {
        const at = (y * region.width + x) * 4;
        const seen = ((y + kZoom / 2) * shot.width + x + kZoom / 2) * 4;
        same += [0, 1, 2].every((c) => region.data[at + c] === shot.data[seen + c]) ? 1 : 0;
        ++compared;
      }
    if (same < 0.9 * compared)
      problems.push(`the region's render matches the screen at ${same} of ${compared} picture pixels`);
    else
      console.log(`region: ${zoomedView}; its render matches the screen at ${same} of ${compared} picture pixels`);
  }
  if (problems.length)
    fail(`region: ${problems.join('; ')}`);
}

// A Mandelbrot poster's page tells no constant c, in its table or its
// commands; a Julia set's does.
function checkConstant(folder) {
  const problems = [];
  const julia = ['--kind', 'julia', '--c', '0.25', '0.5', '--size', '60x40', '--quiet'];
  execFileSync(renderBinary, [...julia, '-o', path.join(folder, 'julia.dzi')]);
  for (const [name, wanted] of [['poster.html', false], ['julia.html', true]]) {
    const html = fs.readFileSync(path.join(folder, name), 'utf8');
    const body = html.slice(html.indexOf('<body>'));
    for (const [what, present] of [['<th>c</th>', body.includes('<th>c</th>')],
                                   [' --c ', body.includes(' --c ')]])
      if (present !== wanted)
        problems.push(`${name} ${present ? 'tells' : 'does not tell'} ${what}`);
  }
  if (problems.length)
    fail(`constant: ${problems.join('; ')}`);
  console.log('constant: the Julia poster tells c, the Mandelbrot poster does not');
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
    await checkLayout(browser, 'file://' + path.join(folder, 'poster.html'));
    await checkRegion(browser, 'file://' + path.join(folder, 'poster.html'), folder, spot, deepestLevel,
                      picture.slice(picture.indexOf('--view') + 1, picture.indexOf('--view') + 5).map(Number), single);
    checkConstant(folder);
  } finally {
    if (browser)
      await browser.close();
    if (server)
      server.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().then(() => console.log('every check passed'), (error) => {
  console.error(String(error && error.stack || error));
  process.exit(1);
});
