// Waits (up to waitMs) for an element that the selector matches to be in the document and visible:
// a box of its own on the page and not hidden by visibility.
// args: {selector, waitMs}; gives {shown}, or {badSelector: true} when the selector does not parse.
(async function(args) {
    function shown()
    {
        var elements = document.querySelectorAll(args.selector);
        for (var i = 0; i < elements.length; i++) {
            var r = elements[i].getBoundingClientRect();
            if (r.width > 0 && r.height > 0 && getComputedStyle(elements[i]).visibility != 'hidden')
                return true;
        }
        return false;
    }
    try {
        document.querySelector(args.selector);
    } catch (e) {
        return {badSelector : true};
    }
    var start = performance.now();
    while (!shown()) {
        if (performance.now() - start > args.waitMs)
            return {shown : false};
        await new Promise(function(next) { setTimeout(next, 50); });
    }
    return {shown : true};
})
