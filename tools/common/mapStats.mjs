// Source à placer dans un script de la page : `mapStats(renderer)` compte, par source du moteur,
// les tuiles vues et gardées hors de la vue, les images du style et leurs octets, les calques.
export const MAP_STATS = `
  const mapStats = (renderer) => {
    const style = renderer.style;
    const sources = {};
    let inView = 0;
    let cached = 0;
    for (const [id, manager] of Object.entries(style.tileManagers ?? {})) {
      const seen = Object.keys(manager._inViewTiles?._tiles ?? {}).length;
      const kept = manager._outOfViewCache?.order?.length ?? 0;
      const max = manager._outOfViewCache?.max ?? 0;
      sources[id] = { type: manager._source?.type, seen, kept, max };
      inView += seen;
      cached += kept;
    }
    const images = style.imageManager?.images ?? {};
    let imageBytes = 0;
    let imageCount = 0;
    for (const image of Object.values(images)) {
      imageCount += 1;
      imageBytes += image?.data?.data?.byteLength ?? 0;
    }
    return { layers: style._order?.length ?? 0, sourceCount: Object.keys(sources).length, inView, cached,
      imageCount, imageMB: imageBytes / 1048576, sources };
  };`;

// Source à placer dans un script de la page : `mapGlBytes(renderer)` estime en Mo ce que les tuiles
// (vues et gardées) tiennent en mémoire graphique — tampons de sommets, textures des tuiles
// matricielles et du relief, atlas d'images et de glyphes — et la copie JavaScript de leurs atlas
// d'images. Avec le GL logiciel, la mémoire graphique est celle du processus web. Les tampons
// d'indices n'ont pas de taille connue du moteur : non comptés.
export const MAP_GL_BYTES = `
  const mapGlBytes = (renderer) => {
    const totals = { vertexMB: 0, textureMB: 0, atlasMB: 0, atlasCopyMB: 0, tiles: 0 };
    const textureBytes = (texture, bytesPerPixel) => (texture?.size ? texture.size[0] * texture.size[1] * bytesPerPixel : 0);
    const seen = new Set();
    const walk = (value, depth) => {
      if (!value || typeof value !== 'object' || depth > 4 || seen.has(value)) return;
      seen.add(value);
      if (value.buffer instanceof WebGLBuffer && typeof value.itemSize === 'number') {
        totals.vertexMB += (value.length * value.itemSize) / 1048576;
        return;
      }
      for (const child of Object.values(value)) walk(child, depth + 1);
    };
    for (const manager of Object.values(renderer.style.tileManagers ?? {})) {
      const tiles = [...Object.values(manager._inViewTiles?._tiles ?? {})];
      for (const entries of Object.values(manager._outOfViewCache?.data ?? {})) for (const e of entries) tiles.push(e.value);
      for (const tile of tiles) {
        totals.tiles += 1;
        totals.textureMB += (textureBytes(tile.texture, 4) + textureBytes(tile.demTexture, 4)) / 1048576;
        totals.atlasMB += (textureBytes(tile.imageAtlasTexture, 4) + textureBytes(tile.glyphAtlasTexture, 1)) / 1048576;
        totals.atlasCopyMB += (tile.imageAtlas?.image?.data?.byteLength ?? 0) / 1048576;
        for (const bucket of Object.values(tile.buckets ?? {})) walk(bucket, 0);
      }
    }
    return totals;
  };`;
