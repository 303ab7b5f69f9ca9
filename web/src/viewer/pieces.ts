// The eleven pieces: numbered discs in the side colours, the ball a white
// sphere; a piece out of play is not drawn.
import * as THREE from 'three';
import { Piece } from './core';
import { ball, side1, side2, sideOf } from './colours';

function numberTexture(n: number, colour: number): THREE.CanvasTexture {
  const c = document.createElement('canvas');
  c.width = c.height = 128;
  const g = c.getContext('2d')!;
  g.fillStyle = `#${colour.toString(16).padStart(6, '0')}`;
  g.fillRect(0, 0, 128, 128);
  g.fillStyle = '#ffffff';
  g.beginPath();
  g.arc(64, 64, 44, 0, Math.PI * 2);
  g.fill();
  g.fillStyle = '#111111';
  g.font = 'bold 64px sans-serif';
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.fillText(String(n), 64, 68);
  const t = new THREE.CanvasTexture(c);
  t.colorSpace = THREE.SRGBColorSpace;
  return t;
}

export class Pieces {
  readonly group = new THREE.Group();
  private meshes: THREE.Object3D[] = [];

  constructor(first: Piece[]) {
    first.forEach((p, i) => {
      const side = sideOf(i);
      let mesh: THREE.Mesh;
      if (side === 0) {
        mesh = new THREE.Mesh(new THREE.SphereGeometry(p.r, 24, 16), new THREE.MeshLambertMaterial({ color: ball }));
      } else {
        const colour = side === 1 ? side1 : side2;
        const h = Math.max(8, p.r * 0.45);
        const geometry = new THREE.CylinderGeometry(p.r, p.r, h, 40);
        geometry.rotateX(Math.PI / 2);
        const rim = new THREE.MeshLambertMaterial({ color: colour });
        const top = new THREE.MeshLambertMaterial({ map: numberTexture(side === 1 ? i + 1 : i - 4, colour) });
        mesh = new THREE.Mesh(geometry, [rim, top, rim]);
        mesh.userData.h = h;
      }
      this.meshes.push(mesh);
      this.group.add(mesh);
    });
    this.update(first);
  }

  update(pieces: Piece[]): void {
    pieces.forEach((p, i) => {
      const m = this.meshes[i];
      if (!m) return;
      m.visible = p.group !== 4;
      const z = i === 10 ? p.r : (m.userData.h as number) / 2;
      m.position.set(p.cx, p.cy, z);
      // The numbers read from the side's own end of the table.
      m.rotation.z = p.angle + (sideOf(i) === 1 ? Math.PI : 0) - Math.PI / 2;
    });
  }
}
