// Once the page is laid out for its screen, waits (up to pictureWaitMs) for pictures in the part
// to be photographed, and for web fonts, that are still loading. Showing the whole page, lazily
// loaded pictures in it are loaded first, as scrolling down would.
// args: {width, height, ratio, waitMs, wholePage, partHeight, pictureWaitMs}; gives {laidOut,
// waited}: waited when something was still loading once the page was laid out.
(async function (args) {
  if (!(await laidOut(args)))
    return {laidOut: false};
  var top = args.wholePage ? 0 : scrollY, images = document.images, start = performance.now();
  function inPart(r) {
    return r.width && r.height && r.bottom + scrollY > top && r.top + scrollY < top + args.partHeight &&
           r.right > 0 && r.left < innerWidth;
  }
  if (args.wholePage) {
    for (var i = 0; i < images.length; i++) {
      if (images[i].loading == 'lazy' && inPart(images[i].getBoundingClientRect()))
        images[i].loading = 'eager';
    }
  }
  function busy() {
    if (document.fonts && document.fonts.status == 'loading')
      return true;
    for (var i = 0; i < images.length; i++) {
      if (!images[i].complete && inPart(images[i].getBoundingClientRect()))
        return true;
    }
    return false;
  }
  var waited = busy();
  await new Promise(function (done) {
    (function poll() {
      if (!busy() || performance.now() - start > args.pictureWaitMs)
        done();
      else
        setTimeout(poll, 20);
    })();
  });
  return {laidOut: true, waited: waited};
})
