// The table drawn from the field file's geometry: the green field, its walls
// between the points, columns where the file shows them, and a goal behind
// every wall the ball passes through.
import * as THREE from 'three';
import { Field } from './core';
import { side1, side2 } from './colours';

const wallHeight = 34;
const wallThickness = 14;
const goalDepth = 70;

function fieldTexture(width: number, height: number): THREE.CanvasTexture {
  const scale = 1024 / Math.max(width, height);
  const c = document.createElement('canvas');
  c.width = Math.round(width * scale);
  c.height = Math.round(height * scale);
  const g = c.getContext('2d')!;
  const stripes = 10;
  for (let i = 0; i < stripes; ++i) {
    g.fillStyle = i % 2 ? '#2f8f3f' : '#34994a';
    g.fillRect(0, (i * c.height) / stripes, c.width, c.height / stripes + 1);
  }
  g.strokeStyle = 'rgba(255,255,255,0.75)';
  g.lineWidth = Math.max(2, 4 * scale);
  const m = 8 * scale;
  g.strokeRect(m, m, c.width - 2 * m, c.height - 2 * m);
  g.beginPath();
  g.moveTo(m, c.height / 2);
  g.lineTo(c.width - m, c.height / 2);
  g.stroke();
  g.beginPath();
  g.arc(c.width / 2, c.height / 2, 0.13 * c.width, 0, Math.PI * 2);
  g.stroke();
  const boxW = 0.44 * c.width;
  const boxH = 0.12 * c.height;
  g.strokeRect((c.width - boxW) / 2, m, boxW, boxH);
  g.strokeRect((c.width - boxW) / 2, c.height - m - boxH, boxW, boxH);
  const t = new THREE.CanvasTexture(c);
  t.colorSpace = THREE.SRGBColorSpace;
  t.anisotropy = 4;
  return t;
}

export function buildTable(field: Field): THREE.Group {
  const group = new THREE.Group();
  const { width, height } = field;
  const cx = width / 2;
  const cy = height / 2;

  const surface = new THREE.Mesh(new THREE.PlaneGeometry(width, height), new THREE.MeshLambertMaterial({ map: fieldTexture(width, height) }));
  surface.position.set(cx, cy, 0);
  group.add(surface);

  const frame = new THREE.Mesh(
    new THREE.BoxGeometry(width + 2 * goalDepth + 120, height + 2 * goalDepth + 120, 40),
    new THREE.MeshLambertMaterial({ color: 0x5a3d26 }),
  );
  frame.position.set(cx, cy, -20.5);
  group.add(frame);

  const wallMaterial = new THREE.MeshLambertMaterial({ color: 0xe9e4d8 });
  const columnMaterial = new THREE.MeshLambertMaterial({ color: 0x9aa3ad });
  for (const w of field.walls) {
    const a = field.points[w.a];
    const b = field.points[w.b];
    if (!a || !b) continue;
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const length = Math.hypot(dx, dy);
    if (length === 0) continue;
    const mid = new THREE.Vector3((a.x + b.x) / 2, (a.y + b.y) / 2, 0);
    // Outward: away from the field's centre.
    let nx = -dy / length;
    let ny = dx / length;
    if (nx * (mid.x - cx) + ny * (mid.y - cy) < 0) {
      nx = -nx;
      ny = -ny;
    }
    if (w.flag & 1) {
      group.add(goal(mid, length, nx, ny, mid.y < cy ? side1 : side2));
      continue;
    }
    const wall = new THREE.Mesh(new THREE.BoxGeometry(length + wallThickness, wallThickness, wallHeight), wallMaterial);
    wall.position.set(mid.x + (nx * wallThickness) / 2, mid.y + (ny * wallThickness) / 2, wallHeight / 2);
    wall.rotation.z = Math.atan2(dy, dx);
    group.add(wall);
  }
  for (const p of field.points) {
    if (p.flag !== 0) continue;
    const column = new THREE.Mesh(new THREE.CylinderGeometry(11, 11, wallHeight + 10, 16), columnMaterial);
    column.rotation.x = Math.PI / 2;
    column.position.set(p.x, p.y, (wallHeight + 10) / 2);
    group.add(column);
  }
  return group;
}

// A goal behind a mouth: its floor, back and sides in the colour of the side
// that defends it.
function goal(mid: THREE.Vector3, length: number, nx: number, ny: number, colour: number): THREE.Group {
  const g = new THREE.Group();
  const frameMaterial = new THREE.MeshLambertMaterial({ color: colour });
  const netMaterial = new THREE.MeshLambertMaterial({ color: 0xffffff, transparent: true, opacity: 0.35 });
  const floor = new THREE.Mesh(new THREE.PlaneGeometry(length, goalDepth), new THREE.MeshLambertMaterial({ color: 0x256f33 }));
  floor.position.set(0, goalDepth / 2, 0.5);
  g.add(floor);
  const back = new THREE.Mesh(new THREE.BoxGeometry(length + wallThickness, 6, wallHeight * 1.6), netMaterial);
  back.position.set(0, goalDepth, wallHeight * 0.8);
  g.add(back);
  for (const s of [-1, 1]) {
    const side = new THREE.Mesh(new THREE.BoxGeometry(6, goalDepth, wallHeight * 1.6), frameMaterial);
    side.position.set((s * (length + 6)) / 2, goalDepth / 2, wallHeight * 0.8);
    g.add(side);
  }
  const bar = new THREE.Mesh(new THREE.BoxGeometry(length + 12, 8, 8), frameMaterial);
  bar.position.set(0, 0, wallHeight * 1.6);
  g.add(bar);
  // Local +y points out of the field.
  g.position.copy(mid);
  g.rotation.z = Math.atan2(ny, nx) - Math.PI / 2;
  return g;
}
