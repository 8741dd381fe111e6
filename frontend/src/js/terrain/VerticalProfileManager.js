// Profil vertical. Corps provisoires : le sous-système du relief les remplace.

export function initVerticalProfile() {}
export function toggleVerticalProfile() {}
export function openVerticalProfile() {}
export function refreshVerticalProfile() {}
