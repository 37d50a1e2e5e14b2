" A story source of yarnspin, compiled by yrnc.
autocmd BufRead,BufNewFile *.spin setfiletype spin
