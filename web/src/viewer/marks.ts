// Mines on the field (flat discs ringed in the colour of the side that laid
// them) and a ring round every piece a spell is at work on.
import * as THREE from 'three';
import { Extras, Piece } from './core';
import { side1, side2 } from './colours';

// The spells by their place in the spell file, as the game colours them.
const spellColours = [0x4fd1ff, 0xffb347, 0xb18cff, 0x7dff8a];

export class Marks {
  readonly group = new THREE.Group();
  private readonly mineGeometry = new THREE.CircleGeometry(1, 32);
  private readonly rimGeometry = new THREE.RingGeometry(0.82, 1, 32);
  private readonly ringGeometry = new THREE.TorusGeometry(1, 0.08, 8, 40);
  private readonly mineMaterial = new THREE.MeshBasicMaterial({ color: 0x1a1a1a, transparent: true, opacity: 0.55 });
  private readonly rimMaterials = [side1, side2].map((c) => new THREE.MeshBasicMaterial({ color: c }));
  private readonly ringMaterials = spellColours.map((c) => new THREE.MeshBasicMaterial({ color: c }));

  update(extras: Extras, pieces: Piece[]): void {
    this.group.clear();
    for (const m of extras.mines) {
      const r = Math.max(m.r, 6);
      const disc = new THREE.Mesh(this.mineGeometry, this.mineMaterial);
      disc.scale.setScalar(r);
      disc.position.set(m.x, m.y, 0.6);
      const rim = new THREE.Mesh(this.rimGeometry, this.rimMaterials[m.side === 2 ? 1 : 0]);
      rim.scale.setScalar(r);
      rim.position.set(m.x, m.y, 0.8);
      this.group.add(disc, rim);
    }
    for (const e of extras.effects) {
      const p = pieces[e.piece];
      if (!p || p.group === 4) continue;
      const ring = new THREE.Mesh(this.ringGeometry, this.ringMaterials[Math.abs(e.spell) % this.ringMaterials.length]);
      ring.scale.setScalar(p.r * 1.25);
      ring.position.set(p.cx, p.cy, 2);
      this.group.add(ring);
    }
  }
}
