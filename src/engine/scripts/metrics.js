// The figures that height fitting reads, once the page is laid out for its screen: scroll heights
// and inline margins of body and root (null for a missing element).
// args: {width, height, ratio, waitMs}; gives {laidOut, body, root}.
(async function (args) {
  if (!(await laidOut(args)))
    return {laidOut: false};
  function figures(e) {
    if (!e)
      return null;
    return {scrollHeight: e.scrollHeight, marginTop: e.style.marginTop, marginBottom: e.style.marginBottom};
  }
  return {laidOut: true, body: figures(document.body), root: figures(document.documentElement)};
})
