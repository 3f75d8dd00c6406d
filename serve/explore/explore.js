// The explorer page: OpenSeadragon over moravel-serve's tiles, the controls
// of the picture, its whole state in the address, the view on the screen
// as moravel-render's --center and --zoom with the commands that render it,
// the arithmetic that draws it, the tiles on their way, and the failed
// tiles' messages.
'use strict';

(async function explore() {
  const settings = await (await fetch('/v1/settings.json')).json();
  const T = settings.tileSize;
  const windowC = ['0.104945', '0.788569'];  // the window's Julia constant
  const $ = (id) => document.getElementById(id);
  const E = Exact;
  const kinds = ['julia', 'mandelbrot2', 'mandelbrot3'];
  const isMandelbrot = (kind) => kind !== 'julia';
  const whole = { re: E.rational(0n), im: E.rational(0n), zoom: E.rational(1n) };  // the square from -2 to 2

  // --- the server's rules for the fields --------------------------------------------
  // Reals as the server reads them (a decimal with an exponent, inf,
  // infinity or nan in any case); the text goes into the path in one form.
  const realPattern = /^[+-]?((\d+\.?\d*|\.\d+)([eE][+-]?\d+)?|inf|infinity|nan)$/i;
  const isReal = (text) => realPattern.test(text);
  function real(text) {
    const t = text.trim();
    if (/^[+-]?inf(inity)?$/i.test(t)) return t.startsWith('-') ? '-inf' : 'inf';
    if (/nan/i.test(t)) return t.startsWith('-') ? '-nan' : 'nan';
    return String(Number(t)).replace('e+', 'e');
  }
  // A real as a deep tile's one path spells it, which the server reads as
  // the shortest text that reads back exactly: fixed or with an exponent,
  // whichever is shorter (fixed when as short), the exponent signed and of
  // two digits at least, the exact digits of a large whole number; -0 keeps
  // its sign, nan is nan(0x0). Any other spelling is redirected.
  function pathReal(text) {
    const t = text.trim();
    if (/^[+-]?inf(inity)?$/i.test(t)) return t.startsWith('-') ? '-inf' : 'inf';
    if (/nan/i.test(t)) return t.startsWith('-') ? '-nan(0x0)' : 'nan(0x0)';
    const x = Number(t);
    if (x === 0) return Object.is(x, -0) ? '-0' : '0';
    const [mantissa, exponent] = Math.abs(x).toExponential().split('e');
    const digits = mantissa.replace('.', '');
    const e = Number(exponent);
    const scientific = `${digits[0]}${digits.length > 1 ? '.' + digits.slice(1) : ''}e${e < 0 ? '-' : '+'}`
                       + String(Math.abs(e)).padStart(2, '0');
    const fixed = e >= digits.length - 1 ? BigInt(Math.abs(x)).toString()
                : e >= 0 ? `${digits.slice(0, e + 1)}.${digits.slice(e + 1)}`
                : `0.${'0'.repeat(-e - 1)}${digits}`;
    return (x < 0 ? '-' : '') + (fixed.length <= scientific.length ? fixed : scientific);
  }
  const wholeNumber = (text) => /^[+-]?\d+$/.test(text) && Math.abs(Number(text)) < 2 ** 31 ? String(Number(text)) : null;
  // The exact arithmetic draws the levels it can, and only under the bound 2.
  const exactLevels = (s) => Number(s.escape) === 2;

  // --- the state, in the address ---------------------------------------------------
  // #kind=K&c=RE,IM&iterations=N&paint=R,G,B&escape=E&center=RE,IM&zoom=Z: the
  // centre and zoom as exact decimals (the screen's height spans 4 / zoom).
  // After '#', so that no server and no Referer carries its thousands of digits.
  function readState(text) {
    const q = new URLSearchParams(text);
    const list = (name, count, ok) => {
      const parts = (q.get(name) || '').split(',');
      return parts.length === count && parts.every(ok) ? parts : null;
    };
    const kind = kinds.includes(q.get('kind')) ? q.get('kind') : 'mandelbrot2';
    const iterations = wholeNumber(q.get('iterations') || '') || '1000';
    const escape = isReal(q.get('escape') || '') && Number(q.get('escape')) > 0 ? q.get('escape') : '2';
    let view = null;
    const centre = (q.get('center') || '').split(',').map(E.readDecimal);
    const zoom = E.readDecimal(q.get('zoom') || '');
    if (centre.length === 2 && centre.every(Boolean) && zoom && zoom.p > 0n)
      view = { re: centre[0], im: centre[1], zoom };
    const bounds = list('view', 4, (p) => E.readDecimal(p));  // the page's earlier links: the bounds
    if (!view && bounds) {
      const [reMin, reMax, imMin, imMax] = bounds.map(E.readDecimal);
      const half = E.rational(1n, 2n);
      if (E.compare(imMax, imMin) > 0)
        view = { re: E.mul(E.add(reMin, reMax), half), im: E.mul(E.add(imMin, imMax), half),
                 zoom: E.roundedToDigits(E.div(E.rational(4n), E.sub(imMax, imMin)), 12) };
    }
    return { kind, c: list('c', 2, isReal) || windowC, iterations, paint: list('paint', 3, isReal), escape,
             view: view || whole };
  }
  function addressOf(s) {
    const words = [`kind=${s.kind}`];
    if (!isMandelbrot(s.kind)) words.push(`c=${s.c.join(',')}`);
    words.push(`iterations=${s.iterations}`);
    if (s.paint) words.push(`paint=${s.paint.join(',')}`);
    words.push(`escape=${s.escape}`, `center=${E.decimalText(s.view.re)},${E.decimalText(s.view.im)}`,
               `zoom=${E.decimalText(s.view.zoom)}`);
    return '#' + words.map((w) => w.replace(/[^\w.,=+-]/g, encodeURIComponent)).join('&');
  }
  function initialState() {
    if (location.hash.length > 1) return readState(location.hash.slice(1));
    return readState(location.search);
  }
  let state = initialState();

  // --- the tiles, below a root ------------------------------------------------------
  // The viewer's numbers are 64-bit reals, which cannot place the pixels of
  // 2^54 a side; so it shows one square of the plane at a time, the root: a
  // block of 4 x 4 tiles of a level (or the whole square), with kRootLevels
  // levels below it. Its corner is exact; the viewer's position within it is
  // good to a millionth of a pixel. When the view leaves the block or grows
  // or shrinks far from it, the page moves to another root over the same
  // view (re-anchors), on top of the old one until its tiles are there.
  const kRootLevels = 24;
  const kBlock = 4;
  let root = { level: 0, x: 0n, y: 0n, tiles: 1 };
  function rootSquare(r) {
    const unit = E.pow2(2 - r.level);  // a tile's side
    return { reMin: E.sub(E.mul(E.rational(r.x), unit), E.rational(2n)),
             imMax: E.sub(E.rational(2n), E.mul(E.rational(r.y), unit)),
             side: E.mul(unit, E.rational(BigInt(r.tiles))) };
  }
  const levelOffset = (r) => (r.tiles === 1 ? 0 : 2);  // the viewer's levels above the root's own
  function tileUrl(s, level, x, y) {
    const c = isMandelbrot(s.kind) ? '0,0' : s.c.map(pathReal).join(',');
    const paint = s.paint ? s.paint.map(pathReal).join(',') : 'grey';
    const fields = `${s.kind}/${s.iterations}/${c}/${paint}/${level}`;
    if (exactLevels(s) && level <= settings.deepestLevel) return `/v1/${fields}/${x}/${y}.png`;
    return `/v1/deep/${pathReal(s.escape)}/${fields}/${x.toString(16)}/${y.toString(16)}.png`;
  }
  function tileSource(s, r) {
    const extra = levelOffset(r);
    const levels = Math.max(0, Math.min(kRootLevels, settings.deepestDeepLevel - r.level));
    return {
      width: T * r.tiles * 2 ** levels, height: T * r.tiles * 2 ** levels,
      tileSize: T, tileOverlap: 0, minLevel: extra, maxLevel: levels + extra,
      getTileUrl: (level, x, y) => {
        const down = BigInt(level - extra);
        return tileUrl(s, r.level + level - extra, (r.x << down) + BigInt(x), (r.y << down) + BigInt(y));
      },
    };
  }
  // The root for a view on this screen: a block about four views wide, the view in its middle.
  function rootFor(view) {
    const [width, height] = screenSize();
    const span = E.div(E.rational(4n * BigInt(Math.max(width, height))), E.mul(view.zoom, E.rational(BigInt(height))));
    const level = Math.min(Math.floor(2 - E.log2(span)), settings.deepestDeepLevel);
    if (!(level >= 2)) return { level: 0, x: 0n, y: 0n, tiles: 1 };
    const unit = E.pow2(2 - level);
    const last = (1n << BigInt(level)) - BigInt(kBlock);
    const clamp = (n) => (n < 0n ? 0n : n > last ? last : n);
    return { level, tiles: kBlock,
             x: clamp(E.floor(E.div(E.add(view.re, E.rational(2n)), unit)) - 2n),
             y: clamp(E.floor(E.div(E.sub(E.rational(2n), view.im), unit)) - 2n) };
  }
  const sameRoot = (a, b) => a.level === b.level && a.x === b.x && a.y === b.y && a.tiles === b.tiles;

  const viewer = window.viewer = OpenSeadragon({
    id: 'viewer',
    prefixUrl: '/openseadragon/images/',
    // Each tile pixel stays a sharp square when zoomed in past one to one.
    drawer: 'canvas',
    imageSmoothingEnabled: false,
    maxZoomPixelRatio: 8,
    // A tile is drawn at one screen pixel a tile pixel or more, never shrunk: the screen shows its exact pixels.
    minPixelRatio: 1,
    // The tiles of the screen's level first, without the coarser ones before
    // them: deep tiles cost the most, and the coarser ones would add half again.
    immediateRender: true,
    minZoomImageRatio: 0.25,
    visibilityRatio: 0.05,
    showNavigator: false,
    showRotationControl: false,
    preserveImageSizeOnResize: true,
    gestureSettingsTouch: { pinchRotate: false },
  });

  // The panel and the loading line live in the viewer's own element, which
  // full-page mode keeps on the page while it hides everything else.
  for (const id of ['panel', 'loading', 'tile-problem']) viewer.element.appendChild($(id));

  // --- plane and viewport ----------------------------------------------------------
  function screenSize() {
    return [Math.max(1, viewer.container.clientWidth), Math.max(1, viewer.container.clientHeight)];
  }
  // A point of the viewer (0 .. 1 across the root) on the plane, exactly.
  function toPlane(point, r = root) {
    const square = rootSquare(r);
    return [E.add(square.reMin, E.mul(square.side, E.ofNumber(point.x))),
            E.sub(square.imMax, E.mul(square.side, E.ofNumber(point.y)))];
  }
  // Digits to a thousandth of a pixel of the view, no more.
  function pixelDecimals(view) {
    const pixel = E.div(E.rational(4n), E.mul(view.zoom, E.rational(BigInt(screenSize()[1]))));
    return Math.max(0, Math.ceil(3 - E.log2(pixel) / Math.log2(10)));
  }
  // The view the viewer shows, as exact decimals: the centre to a thousandth
  // of a pixel, the zoom to 12 digits.
  function viewerView() {
    const bounds = viewer.viewport.getBounds(true);
    const centre = toPlane(bounds.getCenter());
    const zoom = E.roundedToDigits(E.div(E.rational(4n), E.mul(rootSquare(root).side, E.ofNumber(bounds.height))), 12);
    const digits = pixelDecimals({ zoom });
    return { re: E.roundedToDecimals(centre[0], digits), im: E.roundedToDecimals(centre[1], digits), zoom };
  }
  // The view within the root, in the viewer's numbers.
  function viewportRect(view, r) {
    const square = rootSquare(r);
    const [width, height] = screenSize();
    const h = E.toNumber(E.div(E.rational(4n), E.mul(view.zoom, square.side)));
    const w = h * width / height;
    const x = E.toNumber(E.div(E.sub(view.re, square.reMin), square.side));
    const y = E.toNumber(E.div(E.sub(square.imMax, view.im), square.side));
    return new OpenSeadragon.Rect(x - w / 2, y - h / 2, w, h);
  }
  // Whether the view has left the root or grown or shrunk far from it.
  function rootFits(view, r) {
    const wanted = rootFor(view);
    if (r.tiles === 1) return wanted.level < 6;
    const rect = viewportRect(view, r);
    return Math.abs(wanted.level - r.level) < 6 && rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= 1
           && rect.y + rect.height <= 1;
  }

  // Shows the view: on the root it needs (the same one, unless it does not
  // fit or `fresh` asks for new tiles), the old image kept under the new one
  // until the new one is drawn.
  let placing = false;
  function place(view, fresh) {
    const wanted = rootFits(view, root) ? root : rootFor(view);
    if (!fresh && sameRoot(wanted, root)) {
      placing = true;
      viewer.viewport.fitBounds(viewportRect(view, root), true);
      placing = false;
      return;
    }
    const old = viewer.world.getItemCount() ? viewer.world.getItemAt(viewer.world.getItemCount() - 1) : null;
    const oldRoot = root;
    root = wanted;
    const square = rootSquare(root);
    viewer.addTiledImage({
      tileSource: tileSource(state, root), x: 0, y: 0, width: 1,
      success: (event) => {
        // The old root where it lies in the new one's numbers, until the new one
        // is drawn; unless it is far larger or smaller, when the viewer would
        // visit more of its tiles than it can hold.
        const near = old && Math.abs(oldRoot.level - root.level) <= 8;
        if (old && !near) viewer.world.removeItem(old);
        if (near) {
          const oldSquare = rootSquare(oldRoot);
          old.setPosition(new OpenSeadragon.Point(E.toNumber(E.div(E.sub(oldSquare.reMin, square.reMin), square.side)),
                                                  E.toNumber(E.div(E.sub(square.imMax, oldSquare.imMax), square.side))), true);
          old.setWidth(E.toNumber(E.div(oldSquare.side, square.side)), true);
          const drop = () => { if (viewer.world.getIndexOfItem(old) >= 0) viewer.world.removeItem(old); };
          if (event.item.getFullyLoaded()) drop();
          else event.item.addOnceHandler('fully-loaded-change', drop);
          setTimeout(drop, 5000);
          // Only the newest images stay.
          while (viewer.world.getItemCount() > 2) viewer.world.removeItem(viewer.world.getItemAt(0));
        }
        placing = true;
        viewer.viewport.fitBounds(viewportRect(view, root), true);
        placing = false;
        showLoading();
      },
    });
  }

  // --- the readout -----------------------------------------------------------------
  const zoomDigits = (zoom) => E.log2(zoom) / Math.log2(10);
  function command(size, file) {
    const s = state;
    const words = ['moravel-render', '--kind', s.kind];
    if (!isMandelbrot(s.kind)) words.push('--c', ...s.c.map(real));
    words.push('--iterations', s.iterations);
    if (s.paint) words.push('--paint', ...s.paint.map(real));
    words.push('--center', E.decimalText(s.view.re), E.decimalText(s.view.im), '--zoom', E.decimalText(s.view.zoom),
               '--escape', real(s.escape), '--size', `${size[0]}x${size[1]}`, '-o', file);
    return words.join(' ');
  }
  // The level of the tiles on the screen: the deepest the top image draws.
  function levelOnScreen() {
    const top = viewer.world.getItemAt(viewer.world.getItemCount() - 1);
    let level = -1;
    if (top) for (const info of top.getTilesToDraw()) level = Math.max(level, info.level);
    if (level < 0) {
      const [, height] = screenSize();
      return Math.max(0, Math.round(E.log2(E.mul(state.view.zoom, E.rational(BigInt(height), BigInt(T))))));
    }
    return root.level + level - levelOffset(root);
  }
  function updateReadout() {
    const s = state;
    const size = screenSize();
    $('centre').textContent = `--center ${E.decimalText(s.view.re)} ${E.decimalText(s.view.im)}`;
    const digits = zoomDigits(s.view.zoom);
    $('zoom').textContent = `--zoom ${E.decimalText(s.view.zoom)}`;
    const level = levelOnScreen();
    const exact = exactLevels(s) && level <= settings.deepestLevel;
    $('depth').textContent = `Depth: zoom ${E.decimalText(E.roundedToDigits(s.view.zoom, 4))}, 10^${digits.toFixed(2)}; `
                             + `a screen pixel is 10^${(Math.log10(4 / size[1]) - digits).toFixed(1)} wide; tile level ${level}.`;
    $('arithmetic').textContent = exact
      ? `Drawn in the exact arithmetic (levels 0 to ${settings.deepestLevel} at the bound 2); the deep one from level ${settings.deepestLevel + 1}.`
      : `Drawn in the deep arithmetic, bound ${real(s.escape)} on |z|\u00b2${exactLevels(s) ? ` (past level ${settings.deepestLevel})` : ''}.`;
    $('command-screen').textContent = command(size, 'view.png');
    const poster = [20000, Math.max(1, Math.round(20000 * size[1] / size[0]))];
    $('command-poster').textContent = command(poster, 'poster.tif');
  }
  // Whether two views round to the same one: a link's own digits stay
  // until the view moves by a thousandth of a pixel.
  function sameOnScreen(a, b) {
    const digits = pixelDecimals(b);
    const round = (v) => [E.roundedToDecimals(v.re, digits), E.roundedToDecimals(v.im, digits),
                          E.roundedToDigits(v.zoom, 12)];
    return round(a).every((x, i) => E.compare(x, round(b)[i]) === 0);
  }
  function remember() {
    if (placing) return;
    const shown = viewerView();
    if (!sameOnScreen(state.view, shown)) state.view = shown;
    history.replaceState(null, '', addressOf(state));
    updateReadout();
    if (!rootFits(state.view, root)) place(state.view, false);
  }

  // --- loading and failed tiles ----------------------------------------------------
  let pendingSince = null, loadedThisScreen = 0;
  const busyTiles = new Map();  // a tile refused as busy -> its image, until its retry
  const lookedAt = new Map();   // a failed tile whose answer is being read -> its image
  function showLoading() {
    const loader = viewer.imageLoader;
    // With the failed tiles whose answer the page is reading (a tile the
    // viewer gave up on after its time-out may still come) and the busy ones
    // waiting for their retry, of the images still shown.
    let waiting = 0;
    for (const images of [lookedAt, busyTiles])
      for (const image of images.values()) waiting += viewer.world.getIndexOfItem(image) >= 0 ? 1 : 0;
    const pending = loader.jobsInProgress + loader.jobQueue.length + waiting;
    if (pending > 0 && pendingSince === null) {
      pendingSince = performance.now();
      loadedThisScreen = 0;
    }
    const top = viewer.world.getItemAt(viewer.world.getItemCount() - 1);
    if (pending === 0 && pendingSince !== null && (!top || top.getFullyLoaded())) {
      const seconds = (performance.now() - pendingSince) / 1000;
      $('last-screen').textContent = `Last screen: ${seconds.toFixed(2)} s`;
      $('last-screen').dataset.seconds = String(seconds);
      pendingSince = null;
    }
    $("pending").textContent = pending ? `Tiles: ${pending} pending` : "Tiles: all here";
    const bar = $('progress');
    bar.max = Math.max(1, pending + loadedThisScreen);
    bar.value = loadedThisScreen;
    bar.hidden = pending === 0;
    document.body.dataset.pending = String(pending);
  }
  setInterval(showLoading, 100);
  viewer.addHandler('tile-loaded', () => { ++loadedThisScreen; });
  // A tile refused for being busy is asked for again after Retry-After, by
  // itself: the viewer marks a failed tile as missing, and asks for it again
  // once it is marked present and its image looks at its tiles again (which
  // setting its clip as it is makes it do, even when all else is loaded).
  // The tiles that came stay as they are.
  let retryTimer = null;
  const askAgain = (tile, image) => {
    tile.exists = true;
    image.setClip(image.getClip());
    viewer.forceRedraw();
  };
  viewer.addHandler('tile-load-failed', async (event) => {
    const url = event.tile.getUrl();
    let status = 0, text = event.message || 'the tile did not load', retryAfter = 0;
    lookedAt.set(event.tile, event.tiledImage);
    try {
      const answer = await fetch(url);
      status = answer.status;
      text = (await answer.text()).trim();
      retryAfter = Number(answer.headers.get('Retry-After')) || 1;
    } catch (error) {
      text = String(error);
    }
    lookedAt.delete(event.tile);
    if (status === 200) return askAgain(event.tile, event.tiledImage);  // there by now
    const problem = $('tile-problem');
    problem.hidden = false;
    if (status === 503) {
      problem.textContent = `Busy, retrying in ${retryAfter} s: ${text}`;
      busyTiles.set(event.tile, event.tiledImage);
      clearTimeout(retryTimer);
      retryTimer = setTimeout(() => {
        problem.hidden = true;
        for (const [tile, image] of busyTiles) askAgain(tile, image);
        busyTiles.clear();
      }, retryAfter * 1000);
    } else {
      problem.textContent = status === 422 ? `The arithmetic fails here: ${text}`
                          : status ? `A tile was refused (${status}): ${text}` : text;
    }
    problem.dataset.status = String(status);
  });

  // --- the controls ----------------------------------------------------------------
  function showControls() {
    $('kind').value = state.kind;
    $('re-c').value = state.c[0];
    $('im-c').value = state.c[1];
    $('constant').hidden = isMandelbrot(state.kind);
    $('julia-link').hidden = !isMandelbrot(state.kind);
    $('iterations').value = state.iterations;
    $('escape').value = state.escape;
    $('painted').checked = !!state.paint;
    const paint = state.paint || ['1', '1', '10'];
    ['red', 'green', 'blue'].forEach((id, i) => {
      $(id).value = paint[i];
      $(id).disabled = !state.paint;
    });
  }
  // The fields, checked by the server's rules before any tile is asked for.
  function readControls() {
    const trimmed = (id) => $(id).value.trim();
    const iterations = wholeNumber(trimmed('iterations'));
    if (iterations === null || Number(iterations) > settings.maxIterations)
      return { problem: `Iterations: a whole number up to ${settings.maxIterations}.` };
    const escape = trimmed('escape');
    if (!isReal(escape) || !(Number(escape) > 0) || !(Number(escape) <= 2 ** 128))
      return { problem: 'Escape bound: a number above 0 and at most 2^128 (2 or 4).' };
    const kind = $('kind').value;
    const c = [trimmed('re-c'), trimmed('im-c')];
    if (!c.every(isReal))
      return { problem: 'c: two numbers, such as 0.104945 and 0.788569.' };
    if (kind === 'julia' && !c.every((v) => Math.abs(Number(v)) < 2 ** 62))
      return { problem: 'c: finite numbers below 2^62 in size, as the deep arithmetic takes them.' };
    const paint = ['red', 'green', 'blue'].map(trimmed);
    if ($('painted').checked && !paint.every(isReal))
      return { problem: 'Paint: three numbers, the factors of red, green and blue.' };
    return { state: { kind, c, iterations, escape, paint: $('painted').checked ? paint : null, view: state.view } };
  }
  function applyControls() {
    const read = readControls();
    $('problem').hidden = !read.problem;
    $('problem').textContent = read.problem || '';
    if (read.problem) return;
    if (addressOf(read.state) === addressOf(state)) return;
    state = read.state;
    history.pushState(null, '', addressOf(state));
    showState();
  }
  // The state on the screen: new tiles over the same view.
  function showState() {
    showControls();
    $('tile-problem').hidden = true;
    place(state.view, true);
    updateReadout();
  }
  $('controls').addEventListener('change', applyControls);
  $('controls').addEventListener('submit', (event) => {
    event.preventDefault();
    applyControls();
  });
  window.addEventListener('popstate', () => {
    state = initialState();
    showState();
  });

  // --- from a Mandelbrot set to its Julia set ---------------------------------------
  function cText(value) {
    return String(E.toNumber(value));  // c is a 64-bit real, as every picture's
  }
  function openJulia(point) {
    state = { kind: 'julia', c: point.map(cText), iterations: state.iterations, paint: state.paint,
              escape: state.escape, view: whole };
    history.pushState(null, '', addressOf(state));
    showState();
  }
  function pointAt(clientX, clientY) {
    const box = viewer.canvas.getBoundingClientRect();
    return toPlane(viewer.viewport.pointFromPixel(new OpenSeadragon.Point(clientX - box.left, clientY - box.top), true));
  }
  // Where a point of the plane is on the screen, in the viewer's pixels.
  function planeToScreen(re, im) {
    const square = rootSquare(root);
    const point = new OpenSeadragon.Point(E.toNumber(E.div(E.sub(E.readDecimal(String(re)), square.reMin), square.side)),
                                          E.toNumber(E.div(E.sub(square.imMax, E.readDecimal(String(im))), square.side)));
    return viewer.viewport.pixelFromPoint(point, true);
  }
  let pointer = null;
  viewer.canvas.addEventListener('pointermove', (event) => {
    pointer = pointAt(event.clientX, event.clientY);
    const digits = pixelDecimals(state.view);
    $('pointer').textContent = `Pointer: ${pointer.map((v) => E.decimalText(E.roundedToDecimals(v, digits - 3))).join(' ')}`;
  });
  viewer.canvas.addEventListener('contextmenu', (event) => {
    if (!isMandelbrot(state.kind)) return;
    event.preventDefault();
    if (!pressOpened) openJulia(pointAt(event.clientX, event.clientY));
  });
  // A long press, as a right click: a finger held still for 0.6 s.
  let press = null, pressOpened = false;
  viewer.canvas.addEventListener('pointerdown', (event) => {
    pressOpened = false;
    clearTimeout(press && press.timer);
    if (!isMandelbrot(state.kind) || event.button > 0) return;
    press = { x: event.clientX, y: event.clientY,
              timer: setTimeout(() => {
                pressOpened = true;
                openJulia(pointAt(press.x, press.y));
              }, 600) };
  });
  const endPress = () => { clearTimeout(press && press.timer); press = null; };
  viewer.canvas.addEventListener('pointermove', (event) => {
    if (press && Math.hypot(event.clientX - press.x, event.clientY - press.y) > 10) endPress();
  });
  ['pointerup', 'pointercancel', 'pointerleave'].forEach((name) => viewer.canvas.addEventListener(name, endPress));
  viewer.addHandler('canvas-drag', endPress);
  document.addEventListener('keydown', (event) => {
    if ((event.key === 'j' || event.key === 'J') && pointer && isMandelbrot(state.kind)
        && !(event.target instanceof HTMLInputElement))
      openJulia(pointer);
  });
  $('julia-at-centre').addEventListener('click', () => openJulia([state.view.re, state.view.im]));

  // --- the page's interface for its tests and benchmarks ----------------------------
  window.explorer = {
    openJulia, planeToScreen,
    root: () => ({ ...root, x: root.x.toString(), y: root.y.toString() }),
    view: () => ({ re: E.decimalText(state.view.re), im: E.decimalText(state.view.im), zoom: E.decimalText(state.view.zoom) }),
    address: () => addressOf(state),
    // The tiles the top image draws now, by their paths.
    tilesOnScreen: () => {
      const top = viewer.world.getItemAt(viewer.world.getItemCount() - 1);
      return top ? top.getTilesToDraw().map((info) => info.tile.getUrl()).sort() : [];
    },
    levelOnScreen,
    // Shows the view of a centre and zoom, as a link would.
    showView: (re, im, zoom) => {
      state.view = { re: E.readDecimal(re), im: E.readDecimal(im), zoom: E.readDecimal(zoom) };
      history.replaceState(null, '', addressOf(state));
      place(state.view, false);
      updateReadout();
    },
  };

  // --- start -----------------------------------------------------------------------
  showControls();
  viewer.addHandler('animation-finish', remember);
  viewer.addHandler('resize', () => { if (!placing) place(state.view, false); updateReadout(); });
  viewer.addHandler('viewport-change', () => { if (!placing) updateReadout(); });
  place(state.view, true);
  history.replaceState(null, '', addressOf(state));
  updateReadout();
  window.explorerReady = true;
})();
