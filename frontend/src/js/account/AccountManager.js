// Écran de compte au démarrage. Tant que le compte n'est pas construit, l'installation est
// locale : le démarrage passe aussitôt, fenêtre encore cachée.

export async function requireAccount() {}
