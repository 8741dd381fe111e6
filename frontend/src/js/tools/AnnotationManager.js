// Annotations de carte. Corps provisoires : le sous-système des outils de carte les remplace.

export function initAnnotations() {}

export function getAnnotations() {
  return [];
}

export function loadAnnotations() {}
