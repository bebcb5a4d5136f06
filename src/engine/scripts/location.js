// The address of the document shown. args: {}; gives {href}.
(function () {
  return {href: location.href};
})
