" A story source of yarnspin: comments are '@#' lines, and a tab is no blank in a story (yrnc
" reports it), so Tab types blanks.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1
setlocal commentstring=@#\ %s comments=:@#
setlocal expandtab
let b:undo_ftplugin = 'setlocal commentstring< comments< expandtab<'
