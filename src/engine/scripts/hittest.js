// The cursor the page asks for at a point, and the address of the link there: the page's own
// cursor, or for "auto" what a browser shows: a hand over links, an I-beam over text and fields.
// args: {x, y}; gives {cursor, link}.
(function (args) {
  var x = args.x, y = args.y;
  var e = document.elementFromPoint(x, y);
  if (!e)
    return {cursor: 'default', link: ''};
  var a = e.closest ? e.closest('a[href],area[href]') : null;
  var link = a ? a.href : '';
  var cursor = (getComputedStyle(e).cursor || 'auto').split(',').pop().trim();
  if (cursor != 'auto')
    return {cursor: cursor, link: link};
  if (a)
    return {cursor: 'pointer', link: link};
  var tag = e.tagName;
  if (e.isContentEditable || tag == 'TEXTAREA' ||
      (tag == 'INPUT' && !/^(button|submit|reset|checkbox|radio|image|range|color|file|hidden)$/i.test(e.type)))
    return {cursor: 'text', link: link};
  if (document.caretPositionFromPoint) {
    var p = document.caretPositionFromPoint(x, y);
    if (p && p.offsetNode && p.offsetNode.nodeType == 3) {
      var r = document.createRange();
      r.selectNodeContents(p.offsetNode);
      var rects = r.getClientRects();
      for (var i = 0; i < rects.length; i++) {
        var q = rects[i];
        if (x >= q.left && x <= q.right && y >= q.top && y <= q.bottom)
          return {cursor: 'text', link: link};
      }
    }
  }
  return {cursor: 'default', link: link};
})
