// Shared by every script below; each script is a function of one argument object.

// Resolves to true once the page reports this size and device pixel ratio in an animation frame
// (resize handlers and media queries have acted by then, and that frame draws what they changed;
// a picture asked for after it is of a later frame); to false when waitMs pass first.
function laidOut(args) {
  return new Promise(function (done) {
    var start = performance.now();
    function frame() {
      if (innerWidth == args.width && innerHeight == args.height &&
          Math.abs(devicePixelRatio - args.ratio) < 1e-3)
        return done(true);
      if (performance.now() - start > args.waitMs)
        return done(false);
      requestAnimationFrame(frame);
    }
    requestAnimationFrame(frame);
  });
}
