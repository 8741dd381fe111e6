// Visionneuse de l'aide. Corps provisoire : le manuel de l'utilisateur le remplace.

export function openHelpViewer() {}
