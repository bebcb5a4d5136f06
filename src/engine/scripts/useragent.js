// The identity the page sees. args: {}; gives {userAgent}.
(function () {
  return {userAgent: navigator.userAgent};
})
