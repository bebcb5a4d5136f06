// Run in the page's own world at the start of every document (--clock): Date says args.time (ms
// since the epoch) whenever it is asked, as Date.now() and new Date() without arguments; a Date of
// a given time is as ever. Math.random gives the same numbers in every document, seeded from the
// time. Timers, animation frames and performance.now() run on as ever: a page that waits on them
// is not held up.
(function (args) {
  var time = args.time, Real = Date;
  function Fixed() {
    if (!new.target)
      return new Real(time).toString();
    return Reflect.construct(Real, arguments.length ? Array.prototype.slice.call(arguments) : [time], new.target);
  }
  Object.setPrototypeOf(Fixed, Real);
  Fixed.prototype = Real.prototype;
  Fixed.now = function now() { return time; };
  Object.defineProperty(Fixed, 'name', {value: 'Date'});
  Object.defineProperty(Real.prototype, 'constructor', {value: Fixed, writable: true, configurable: true});
  globalThis.Date = Fixed;
  // mulberry32: small, fast and the same everywhere.
  var seed = (time % 4294967296) >>> 0;
  Math.random = function random() {
    seed = (seed + 0x6D2B79F5) >>> 0;
    var t = seed;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {};
})
