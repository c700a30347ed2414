// The library only carries a program's application icon as the compiled-in
// resource ":/icons/appicon.png"; its code is the resource initialiser the
// build generates.
