// Scrolls the page at once so that this offset is at the top of its screen.
// args: {top}; gives {scrollY}.
(function (args) {
  window.scrollTo({left: 0, top: args.top, behavior: 'instant'});
  return {scrollY: scrollY};
})
