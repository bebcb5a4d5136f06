// The page held still for a shot, and let go on after it. args: {still, masks, maskColor, hides,
// style, whole, release}.
// still: every animation, transition and Web Animation finished (finite ones at their end, infinite
// ones paused at their start), carets hidden, playing media paused at their frame; hides:
// selectors made visibility: hidden; style: a style sheet of the user's; masks: selectors whose
// elements' boxes are painted over in maskColor. Gives {masks: [{x, y, width, height}]} (CSS pixels
// of the picture: of the document from its top with whole, else of the screen), or {error, selector}
// for a selector the page's engine does not take. release undoes it all (finished animations stay
// finished, as they would have ended anyway).
(function (args) {
  var mark = 'data-resolvista-still';
  var held = window.__resolvistaStill || (window.__resolvistaStill = {animations: [], media: []});
  if (args.release) {
    var ours = document.querySelectorAll('[' + mark + ']');
    for (var i = 0; i < ours.length; ++i)
      ours[i].remove();
    held.animations.forEach(function (a) { try { a.play(); } catch (e) {} });
    held.media.forEach(function (m) { try { m.play().catch(function () {}); } catch (e) {} });
    if (held.onStart)
      removeEventListener('animationstart', held.onStart, true);
    held.animations = [];
    held.media = [];
    held.onStart = null;
    return {released: true};
  }
  // Every selector first: nothing is changed for a shot that is refused.
  var lists = [args.hides || [], args.masks || []];
  for (var l = 0; l < lists.length; ++l) {
    for (var s = 0; s < lists[l].length; ++s) {
      try {
        document.querySelectorAll(lists[l][s]);
      } catch (e) {
        return {error: String(e && e.message || e), selector: lists[l][s]};
      }
    }
  }
  var rules = '';
  if (args.still)
    // A transition that would begin meanwhile is at its end at once.
    rules += '*, *::before, *::after { caret-color: transparent !important; transition: none !important; }\n';
  (args.hides || []).forEach(function (selector) {
    rules += selector + ' { visibility: hidden !important; }\n';
  });
  if (rules || args.style) {
    var sheet = document.createElement('style');
    sheet.setAttribute(mark, '');
    sheet.textContent = rules + (args.style || '');
    (document.head || document.documentElement).appendChild(sheet);
  }
  if (args.still) {
    stopAnimations();
    // One that starts meanwhile (a class set by a handler) is stopped too.
    held.onStart = stopAnimations;
    addEventListener('animationstart', held.onStart, true);
    var media = document.querySelectorAll('video, audio');
    for (var m = 0; m < media.length; ++m) {
      if (!media[m].paused) {
        media[m].pause();
        held.media.push(media[m]);
      }
    }
  }
  function stopAnimations() {
    var animations = document.getAnimations ? document.getAnimations() : [];
    animations.forEach(function (a) {
      try {
        var timing = a.effect && a.effect.getComputedTiming ? a.effect.getComputedTiming() : null;
        if (timing && timing.endTime === Infinity) {
          if (a.playState != 'paused' && held.animations.indexOf(a) < 0) {
            a.pause();
            held.animations.push(a);
          }
          if (held.animations.indexOf(a) >= 0)
            a.currentTime = 0;
        } else if (a.playState != 'finished') {
          a.finish();
        }
      } catch (e) {}
    });
  }
  // Every box read first, then every cover written: one layout, not one a cover.
  var boxes = [], rects = [];
  (args.masks || []).forEach(function (selector) {
    var found = document.querySelectorAll(selector);
    for (var i = 0; i < found.length; ++i) {
      var r = found[i].getBoundingClientRect();
      if (r.width > 0 && r.height > 0)
        rects.push(r);
    }
  });
  if (rects.length) {
    var root = document.documentElement;
    var cover = function (left, top, width, height) {
      var c = document.createElement('div');
      c.setAttribute(mark, '');
      c.style.cssText = 'all: initial !important; position: absolute !important; margin: 0 !important;' +
        'box-sizing: border-box !important; pointer-events: none !important; z-index: 2147483647 !important;' +
        'display: block !important; visibility: visible !important; opacity: 1 !important;' +
        'transform: none !important; background: ' + args.maskColor + ' !important;' +
        'left: ' + left + 'px !important; top: ' + top + 'px !important;' +
        'width: ' + width + 'px !important; height: ' + height + 'px !important;';
      root.appendChild(c);
      return c;
    };
    // Where a cover at 0, 0 lands (the root may be positioned or moved, the page scrolled): each
    // cover is put where its element's box is from there.
    var probe = cover(0, 0, 1, 1), origin = probe.getBoundingClientRect();
    probe.remove();
    rects.forEach(function (r) {
      cover(r.left - origin.left, r.top - origin.top, r.width, r.height);
      boxes.push({x: args.whole ? r.left + scrollX : r.left, y: args.whole ? r.top + scrollY : r.top,
                  width: r.width, height: r.height});
    });
  }
  return {masks: boxes};
})
