// Waits (up to waitMs) for the page's web fonts to load and for the pictures in view to be decoded,
// as a visitor's screen shows them once they are: its images, and the CSS background pictures of
// the elements in view (loaded through an image of their own, which the browser's cache answers).
// Pictures that fail to load count as done.
// args: {waitMs}; gives {drawn}: false when waitMs passed first.
(async function(args) {
    // First what the page put off from its load for a moment (a module loader's next tick, a
    // setTimeout of 0): set up only after the sizes have begun, it would be set up for another size.
    await new Promise(function(done) { setTimeout(done, 25); });
    var pending = [];
    if (document.fonts)
        pending.push(document.fonts.ready);
    function inView(r)
    {
        return r.width && r.height && r.bottom > 0 && r.top < innerHeight && r.right > 0 &&
               r.left < innerWidth;
    }
    var images = document.images;
    for (var i = 0; i < images.length; i++) {
        if (inView(images[i].getBoundingClientRect()))
            pending.push(images[i].decode().catch(function() {}));
    }
    var seen = {};
    var elements = document.body ? document.body.getElementsByTagName('*') : [];
    var all = [ document.documentElement, document.body ].concat(Array.prototype.slice.call(elements));
    for (var e = 0; e < all.length; e++) {
        if (!all[e])
            continue;
        var background = getComputedStyle(all[e]).backgroundImage;
        if (!background || background == 'none' || !inView(all[e].getBoundingClientRect()))
            continue;
        var urls = background.match(/url\("[^"]*"\)/g) || [];
        for (var u = 0; u < urls.length; u++) {
            var url = urls[u].slice(5, -2);
            if (seen[url])
                continue;
            seen[url] = true;
            var picture = new Image();
            picture.src = url;
            pending.push(picture.decode().catch(function() {}));
        }
    }
    var timer;
    var late = new Promise(function(done) { timer = setTimeout(function() { done(false); }, args.waitMs); });
    var drawn = await Promise.race([ Promise.all(pending).then(function() { return true; }), late ]);
    clearTimeout(timer);
    return {drawn : drawn};
})
