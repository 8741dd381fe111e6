export function initVerticalProfile() {}
export function toggleVerticalProfile() {}
export function openVerticalProfile() {}
export function refreshVerticalProfile() {}
