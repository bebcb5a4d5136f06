// Waits until the page reports this size and pixel ratio in an animation frame.
// args: {width, height, ratio, waitMs}; gives {laidOut, at}: at is the time of that frame (ms since
// the epoch, the clock of the screencast's timestamps).
(async function (args) {
  var done = await laidOut(args);
  return {laidOut: done, at: Date.now()};
})
