// The colour the page's canvas is painted with below its content: the root's background, else the
// body's (which the canvas takes when the root has none), else white. Gives {r, g, b}.
(function () {
  function colour(e) {
    if (!e)
      return null;
    var m = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/.exec(getComputedStyle(e).backgroundColor);
    if (!m || (m[4] !== undefined && Number(m[4]) == 0))
      return null;
    return {r: Number(m[1]), g: Number(m[2]), b: Number(m[3])};
  }
  return colour(document.documentElement) || colour(document.body) || {r: 255, g: 255, b: 255};
})
