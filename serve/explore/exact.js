// Exact numbers for the explorer page: the view's centre and zoom are
// rationals of BigInts, read from and written as exact decimal texts, so
// that a view at 1e-1000 or 1e-4000 loses nothing in the page, its address
// or its commands. Only the viewer's own position, relative to its root
// (explore.js), is a 64-bit real.
'use strict';

const Exact = (() => {
  const big = (n) => BigInt(n);
  const abs = (n) => (n < 0n ? -n : n);
  function gcd(a, b) {
    a = abs(a);
    b = abs(b);
    while (b) [a, b] = [b, a % b];
    return a;
  }
  // p / q with q > 0, in lowest terms.
  function rational(p, q = 1n) {
    if (q < 0n) [p, q] = [-p, -q];
    const g = gcd(p, q) || 1n;
    return { p: p / g, q: q / g };
  }
  const add = (a, b) => rational(a.p * b.q + b.p * a.q, a.q * b.q);
  const sub = (a, b) => rational(a.p * b.q - b.p * a.q, a.q * b.q);
  const mul = (a, b) => rational(a.p * b.p, a.q * b.q);
  const div = (a, b) => rational(a.p * b.q, a.q * b.p);
  const pow2 = (k) => (k >= 0 ? rational(1n << big(k)) : rational(1n, 1n << big(-k)));
  const floor = (a) => (a.p >= 0n ? a.p / a.q : -((-a.p + a.q - 1n) / a.q));
  const compare = (a, b) => {
    const d = a.p * b.q - b.p * a.q;
    return d < 0n ? -1 : d > 0n ? 1 : 0;
  };
  const bits = (n) => (n === 0n ? 0 : abs(n).toString(2).length);

  // A double, exactly: every finite double is a dyadic rational.
  function ofNumber(x) {
    if (!Number.isFinite(x)) throw new RangeError('not a finite number');
    if (x === 0) return rational(0n);
    let e = 0;
    while (!Number.isInteger(x)) {
      x *= 2;
      --e;
    }
    return mul(rational(big(x)), pow2(e));
  }
  // The nearest double (for the viewer's position), from the 64 leading bits.
  function toNumber(a) {
    if (a.p === 0n) return 0;
    const shift = 64 - (bits(a.p) - bits(a.q));
    const n = shift >= 0 ? (a.p << big(shift)) / a.q : a.p / (a.q << big(-shift));
    return Number(n) * 2 ** -shift;
  }
  function log2(a) {
    const shift = bits(a.p) - bits(a.q);
    return shift + Math.log2(Math.abs(toNumber(mul(a, pow2(-shift)))));
  }

  // The decimals the deep arithmetic reads: a sign, digits with at most
  // one point, an optional exponent; nothing else.
  const decimalPattern = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
  function readDecimal(text) {
    if (typeof text !== 'string' || text.length > 100000 || !decimalPattern.test(text)) return null;
    let [mantissa, exponent = '0'] = text.split(/[eE]/);
    const negative = mantissa.startsWith('-');
    mantissa = mantissa.replace(/^[+-]/, '');
    const point = mantissa.indexOf('.');
    const fraction = point < 0 ? 0 : mantissa.length - point - 1;
    const e = Number(exponent) - fraction;
    if (!Number.isSafeInteger(e) || Math.abs(e) > 1000000) return null;
    const digits = big(mantissa.replace('.', '') || '0') * (negative ? -1n : 1n);
    return e >= 0 ? rational(digits * 10n ** big(e)) : rational(digits, 10n ** big(-e));
  }
  // The one text of digits * 10^-scale, as the deep arithmetic writes its
  // decimals: the fewest digits, plain from 1e-5 up to 1e21, else with an exponent.
  function scaledText(digits, scale) {
    if (digits === 0n) return '0';
    const sign = digits < 0n ? '-' : '';
    let d = abs(digits).toString();
    const trailing = d.length - d.replace(/0+$/, '').length;
    d = d.slice(0, d.length - trailing);
    scale -= trailing;
    const e = d.length - scale;  // value = 0.d * 10^e
    if (e >= -4 && e <= 21) {
      if (e <= 0) return `${sign}0.${'0'.repeat(-e)}${d}`;
      if (e >= d.length) return sign + d + '0'.repeat(e - d.length);
      return `${sign}${d.slice(0, e)}.${d.slice(e)}`;
    }
    return `${sign}${d[0]}${d.length > 1 ? '.' + d.slice(1) : ''}e${e - 1}`;
  }
  // The exact text of a rational whose denominator is 2^a 5^b.
  function decimalText(a) {
    let twos = 0, fives = 0, q = a.q;
    while (q % 2n === 0n) { q /= 2n; ++twos; }
    while (q % 5n === 0n) { q /= 5n; ++fives; }
    if (q !== 1n) throw new RangeError('not a finite decimal');
    const scale = Math.max(twos, fives);
    return scaledText(a.p * 10n ** big(scale) / a.q, scale);
  }
  // a rounded to a multiple of 10^-scale (half away from zero), as a rational.
  function roundedToDecimals(a, scale) {
    const ten = 10n ** big(Math.max(scale, 0));
    const unit = scale >= 0 ? rational(1n, ten) : rational(10n ** big(-scale));
    const n = div(a, unit);
    const twice = 2n * abs(n.p) + n.q;
    const rounded = (twice / (2n * n.q)) * (n.p < 0n ? -1n : 1n);
    return mul(rational(rounded), unit);
  }
  // a to `digits` significant decimal digits, as a rational.
  function roundedToDigits(a, digits) {
    if (a.p === 0n) return a;
    const e = Math.floor(log2(a) / Math.log2(10));  // near the decimal exponent; a digit more or less is fine
    return roundedToDecimals(a, digits - 1 - e);
  }

  return { rational, add, sub, mul, div, pow2, floor, compare, ofNumber, toNumber, log2, readDecimal,
           decimalText, roundedToDecimals, roundedToDigits };
})();
