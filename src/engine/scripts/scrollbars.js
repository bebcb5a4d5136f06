// Hides the page's scroll bars (or shows them again), as a whole page has none, for engines that
// have no command for it: a style of ours on the root while the whole page is taken.
// args: {hidden}; gives {hidden}.
(function (args) {
  var id = 'resolvista-no-scrollbars', style = document.getElementById(id);
  if (args.hidden && !style) {
    style = document.createElement('style');
    style.id = id;
    style.textContent = ':root { scrollbar-width: none !important; }';
    (document.head || document.documentElement).appendChild(style);
  } else if (!args.hidden && style) {
    style.remove();
  }
  return {hidden: !!args.hidden};
})
