# The help screen's exact bytes, in code page 850 with CR LF, for the tests of this folder.
help_screen() {
  printf '%s\r\n' \
    $'Orvandel 1.01 - (c) 2026 les d\x82veloppeurs d\'ORVANDL, licence MIT' \
    '' \
    'Informations:' \
    '  Tel et FAX             aucun' \
    '  E-Mail                 aucune' \
    '  Site Web               voir le fichier README' \
    '' \
    $'ORVANDL <Chaine \x85 rechercher> <Remplacer par> [R\x82pertoire]' \
    'Options:' \
    $'  <Chaine \x85 rechercher>: Chaine \x85 rechercher.' \
    $'  <Remplacer par>      : Chaine qui remplacera la chaine \x85 rechercher.' \
    $'  [R\x82pertoire]         : Sp\x82cification des fichiers (Exemple: C:\\JEUX\\*.INI).' \
    '' \
    $'ORVANDL Remplace une chaine par une autre dans les fichiers sp\x82cifi\x82s.' \
    $'ATTENTION: Tous ce qui est remplac\x82 est mis en majuscule.'
}
