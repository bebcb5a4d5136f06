// Waits until the page reports this size and pixel ratio in an animation frame, and until the frame
// drawn then has been given to the screen (the next one has begun): frames drawn before may show
// the old layout in the new size.
// args: {width, height, ratio, waitMs}; gives {laidOut, at}: at is the time from which frames show
// the new layout (ms since the epoch, the clock of the screencast's timestamps).
(async function (args) {
  var done = await laidOut(args);
  await new Promise(function (next) { requestAnimationFrame(function () { requestAnimationFrame(next); }); });
  return {laidOut: done, at: Date.now()};
})
